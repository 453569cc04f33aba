// Frame boundaries: the 8-byte prefix and the completeness rules.
#include "lum_frame.h"

#include <event2/buffer.h>

// After the 4-byte total_size, the frame must at least hold the 4-byte header_size field and the
// header itself. Widening to 64 bits keeps a header_size near 2^32 from wrapping into a sum that
// passes.
static bool describes_frame(const lum_package_size& s) {
    return static_cast<uint64_t>(s.total_size) >= 4u + static_cast<uint64_t>(s.header_size);
}

lum_frame_status lum_frame_check_stream(evbuffer* in, lum_package_size* sizes, size_t max_frame) {
    size_t have = evbuffer_get_length(in);
    if (have < 8)
        return lum_frame_status::need_more;
    // The return value is ignored; the 8-byte length check above already meets its precondition.
    lum_get_package_size(in, sizes);
    if (!describes_frame(*sizes))
        return lum_frame_status::malformed;
    // Summed in 64 bits: a total_size near 2^32 must not wrap.
    uint64_t frame = static_cast<uint64_t>(sizes->total_size) + 4u;
    // The cap is tested before completeness, so a huge announced frame is refused at once instead
    // of being buffered. For example, total_size 1048573 gives 1048577, one byte over
    // LUM_MAX_FRAME.
    if (frame > max_frame)
        return lum_frame_status::oversized;
    if (have < frame)
        return lum_frame_status::need_more;
    return lum_frame_status::complete;
}

bool lum_frame_check_datagram(const uint8_t* data, size_t len, lum_package_size* sizes) {
    if (data == nullptr || len < 8)
        return false;
    *sizes = lum_package_size_from(data);
    // The length must match exactly, so a datagram with trailing bytes or two frames is rejected.
    // For example, total_size 36 needs a 40-byte datagram.
    return static_cast<uint64_t>(sizes->total_size) + 4u == len && describes_frame(*sizes);
}

bool lum_frame_take_reply(std::vector<uint8_t>& pending, std::optional<lum_event>& ev) {
    ev.reset();
    if (pending.size() < 8)
        return false;
    lum_package_size sizes = lum_package_size_from(pending.data());
    uint64_t frame = static_cast<uint64_t>(sizes.total_size) + 4u;
    if (pending.size() < frame)
        return false;
    lum_event decoded;
    // The header starts right after the 8-byte prefix.
    if (lum_parse_reply_bytes(pending.data() + 8, sizes, &decoded) == 0)
        ev = std::move(decoded);
    // The frame is erased whether or not it decoded, so one bad frame cannot stall the queue; ev
    // then stays empty.
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(frame));
    return true;
}

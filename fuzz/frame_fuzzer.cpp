// Frames from the network: the cutter, the header and every body decoder, both layouts.
#include "lum_event.h"
#include "lum_frame.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lum_package_size sizes;
    // Exactly the bytes given, so ASan catches any read past the frame.
    std::vector<uint8_t> copy(data, data + size);
    if (!lum_frame_check_datagram(copy.data(), copy.size(), &sizes))
        return 0;
    lum_event ev;
    if (lum_parse_event_bytes(copy.data() + 8, sizes, &ev) == 0) {
        std::vector<uint8_t> out;
        lum_serialize_event(&ev, out);
    }
    lum_event reply;
    lum_parse_reply_bytes(copy.data() + 8, sizes, &reply);
    return 0;
}

// Cutting frames out of a byte stream or a datagram, shared by every endpoint.
#pragma once

#include "lum_event.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct evbuffer;

// The largest frame a stream may announce (prefix included); more is abuse.
constexpr size_t LUM_MAX_FRAME = 1048576;

enum class lum_frame_status {
    need_more, // wait for more bytes; nothing consumed
    complete,  // total_size + 4 bytes are buffered
    malformed, // the prefix describes no frame: total_size < 4 + header_size
    oversized, // the frame would exceed the cap
};

// Looks at the front of a stream buffer; fills sizes once 8 bytes are there.
lum_frame_status lum_frame_check_stream(evbuffer* in, lum_package_size* sizes,
                                        size_t max_frame = LUM_MAX_FRAME);
// A datagram is a frame only when its length is exactly total_size + 4.
bool lum_frame_check_datagram(const uint8_t* data, size_t len, lum_package_size* sizes);

// The phone's side of a stream: removes the first complete frame from a byte queue and
// decodes it with the reply layouts. False while that frame is still incomplete; true, with
// ev empty when the frame did not decode.
bool lum_frame_take_reply(std::vector<uint8_t>& pending, std::optional<lum_event>& ev);

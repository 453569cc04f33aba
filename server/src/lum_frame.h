// Cutting frames out of a byte stream or a datagram, shared by every endpoint.
#pragma once

#include "lum_event.h"

#include <cstddef>
#include <cstdint>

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

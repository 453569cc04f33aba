// The process-wide throttle of the v2 pointer pipeline: sums deltas that come too fast.
#pragma once

#include <cstdint>

struct lum_mono_time {
    int64_t sec = 0;
    int32_t nsec = 0;
};

struct lum_mouse_throttle {
    lum_mono_time last_emit;
    bool has_last = false;
    int32_t pending_dx = 0;
    int32_t pending_dy = 0;
};

extern lum_mouse_throttle g_mouse_throttle;

using lum_mono_clock_fn = lum_mono_time (*)();
// Replaces the monotonic clock (tests drive time); null restores the system clock.
void lum_mouse_throttle_set_clock(lum_mono_clock_fn clock);

bool lum_mouse_throttle_collect(int32_t dx, int32_t dy, int32_t* out_dx, int32_t* out_dy);
bool lum_mouse_throttle_flush(int32_t* out_dx, int32_t* out_dy);
void lum_mouse_throttle_reset();

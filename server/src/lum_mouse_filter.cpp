// Pointer filter arithmetic, all in single precision.
#include "lum_mouse_filter.h"

#include "lum_logger.h"

#include <cmath>

std::unique_ptr<lum_mouse_filter> lum_mouse_filter_create() {
    return std::make_unique<lum_mouse_filter>();
}

void lum_mouse_filter_destroy(std::unique_ptr<lum_mouse_filter>& filter) {
    filter.reset();
}

void lum_mouse_filter_reset_state(lum_mouse_filter* f) {
    if (f == nullptr)
        return;
    // Clears only motion history. pointer_scale and algorithms_enabled stay as they were.
    f->ema_vx = 0.0f;
    f->ema_vy = 0.0f;
    f->accum_x = 0.0f;
    f->accum_y = 0.0f;
    LUM_TRACE("[mf] Filter state reset: EMA velocity and subpixel accumulation cleared");
}

void lum_mouse_filter_set_pointer_scale(lum_mouse_filter* f, float scale) {
    if (f == nullptr)
        return;
    // Floored at 0.1, so a zero or negative scale cannot stop or reverse the pointer. fmax also
    // turns a NaN scale into 0.1.
    f->pointer_scale = std::fmax(scale, 0.1f);
}

void lum_mouse_filter_set_algorithms_enabled(lum_mouse_filter* f, bool enabled) {
    if (f != nullptr)
        f->algorithms_enabled = enabled;
}

int32_t lum_mouse_filter_take_whole(float& accum) {
    // Written as a negated test so that a NaN accumulator yields 0. Any fraction below one pixel
    // stays for later calls.
    if (!(std::fabs(accum) >= 1.0f))
        return 0;
    // Truncates toward zero: 2.7 gives 2 and leaves 0.7; -2.7 gives -2 and leaves -0.7.
    float whole = std::trunc(accum);
    accum -= whole;
    return static_cast<int32_t>(whole);
}

bool lum_mouse_filter_process(lum_mouse_filter* f, int32_t dx, int32_t dy, lum_mouse_step* out,
                              size_t capacity, size_t* out_count) {
    if (f == nullptr || out == nullptr || capacity == 0 || out_count == nullptr)
        return false;
    *out_count = 0;
    // When disabled, deltas pass through unchanged and the smoothing and carry state are not
    // touched.
    if (!f->algorithms_enabled) {
        if (dx != 0 || dy != 0) {
            out[0] = {dx, dy};
            *out_count = 1;
        }
        return true;
    }
    const float x = static_cast<float>(dx);
    const float y = static_cast<float>(dy);
    // Exponential average weighting the new sample by 0.3, so a burst raises the speed only
    // gradually.
    f->ema_vx = f->ema_vx * 0.7f + x * 0.3f;
    f->ema_vy = f->ema_vy * 0.7f + y * 0.3f;
    const float speed = std::sqrt(f->ema_vx * f->ema_vx + f->ema_vy * f->ema_vy);
    // Gain is 1 up to speed 2. Speed 52 gives 1 + 0.02 × 50 = 2, and the cap of 3 is reached at
    // speed 102.
    float gain = 1.0f + 0.02f * std::fmax(0.0f, speed - 2.0f);
    if (gain > 3.0f)
        gain = 3.0f;
    const float factor = f->pointer_scale * gain;
    // Example from rest with scale 1: dx 10 gives ema 3 and speed 3, so gain 1.02 and 10.2 scaled.
    // That outputs 10 and carries 0.2.
    const float sx = x * factor;
    const float sy = y * factor;
    LUM_TRACE("[mf v2] speed=%.3f gain=%.3f scaled=(%.3f,%.3f)", static_cast<double>(speed),
              static_cast<double>(gain), static_cast<double>(sx), static_cast<double>(sy));
    f->accum_x += sx;
    f->accum_y += sy;
    LUM_TRACE("[mf v2] accum frac=(%.3f,%.3f)", static_cast<double>(f->accum_x),
              static_cast<double>(f->accum_y));
    const int32_t ox = lum_mouse_filter_take_whole(f->accum_x);
    const int32_t oy = lum_mouse_filter_take_whole(f->accum_y);
    LUM_TRACE("[mf v2] output=(%d,%d) frac-remain=(%.3f,%.3f)", ox, oy,
              static_cast<double>(f->accum_x), static_cast<double>(f->accum_y));
    // Only out[0] is ever written, so capacity above 1 is unused.
    if (ox != 0 || oy != 0) {
        out[0] = {ox, oy};
        *out_count = 1;
    }
    return true;
}

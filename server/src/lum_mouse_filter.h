// Per-client pointer filter: smoothed speed, speed-dependent gain and sub-pixel carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct lum_mouse_filter {
    float pointer_scale = 1.0f;
    bool algorithms_enabled = true;
    float ema_vx = 0.0f;
    float ema_vy = 0.0f;
    float accum_x = 0.0f;
    float accum_y = 0.0f;
};

struct lum_mouse_step {
    int32_t dx = 0;
    int32_t dy = 0;
};

std::unique_ptr<lum_mouse_filter> lum_mouse_filter_create();
void lum_mouse_filter_destroy(std::unique_ptr<lum_mouse_filter>& filter);
void lum_mouse_filter_reset_state(lum_mouse_filter* filter);
void lum_mouse_filter_set_pointer_scale(lum_mouse_filter* filter, float scale);
void lum_mouse_filter_set_algorithms_enabled(lum_mouse_filter* filter, bool enabled);
// Turns one delta into at most one integral step; false on bad arguments.
bool lum_mouse_filter_process(lum_mouse_filter* filter, int32_t dx, int32_t dy, lum_mouse_step* out,
                              size_t capacity, size_t* out_count);
// Takes the whole pixels out of an accumulator, leaving the fraction (toward zero).
int32_t lum_mouse_filter_take_whole(float& accum);

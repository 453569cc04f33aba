/*
 * Checks the pointer filter, which turns raw deltas into whole-pixel steps. It keeps a smoothed
 * velocity that sets the gain, a fractional carry per axis, and a pointer scale. process writes up
 * to max steps into out and their count into n. The worked sequences trace carry and gain across
 * calls on one filter. Other tests cover truncation of the carry, the scale floor, reset,
 * pass-through with algorithms disabled, and bad arguments.
 */
#include "lum_mouse_filter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <ostream>

namespace {

struct step_expect {
    int32_t dx, dy;
    size_t count;
    int32_t out_x;
    float accum_x;
};

struct sequence_case {
    const char* name;
    float scale;
    std::vector<step_expect> steps;
    friend void PrintTo(const sequence_case& c, std::ostream* os) { *os << c.name; }
};

class FilterSequence : public testing::TestWithParam<sequence_case> {};

TEST_P(FilterSequence, ProducesWorkedSteps) {
    auto f = lum_mouse_filter_create();
    lum_mouse_filter_set_pointer_scale(f.get(), GetParam().scale);
    for (const auto& s : GetParam().steps) {
        lum_mouse_step out[128];
        // n starts at 99, so a count of 0 proves process wrote it.
        size_t n = 99;
        ASSERT_TRUE(lum_mouse_filter_process(f.get(), s.dx, s.dy, out, 128, &n));
        ASSERT_EQ(n, s.count);
        // Only a single step is compared by value, but the carry is checked after every call.
        if (n == 1) {
            EXPECT_EQ(out[0].dx, s.out_x);
        }
        EXPECT_NEAR(f->accum_x, s.accum_x, 0.001f);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Worked, FilterSequence,
    testing::Values(
        sequence_case{"ten_three_times",
                      1.0f,
                      {{10, 0, 1, 10, 0.2f}, {10, 0, 1, 10, 0.82f}, {10, 0, 1, 11, 0.734f}}},
        sequence_case{"two_hundred_twice", 1.0f, {{200, 0, 1, 432, 0.0f}, {200, 0, 1, 600, 0.0f}}},
        sequence_case{
            "half_scale_alternates",
            0.5f,
            {{1, 0, 0, 0, 0.5f}, {1, 0, 1, 1, 0.0f}, {1, 0, 0, 0, 0.5f}, {1, 0, 1, 1, 0.0f}}},
        sequence_case{"one_pixel", 1.0f, {{1, 0, 1, 1, 0.0f}}},
        sequence_case{"negative", 1.0f, {{-3, 0, 1, -3, 0.0f}}}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(Filter, SpeedsAndGainsOfTheWorkedSequence) {
    auto f = lum_mouse_filter_create();
    lum_mouse_step out[1];
    size_t n = 0;
    // The expected speeds fit a smoothing step of 0.3: 0.3×10 = 3, 3 + 0.3×(10−3) = 5.1, and 5.1 +
    // 0.3×(10−5.1) = 6.57.
    const float speeds[] = {3.0f, 5.1f, 6.57f};
    for (float expected : speeds) {
        lum_mouse_filter_process(f.get(), 10, 0, out, 1, &n);
        EXPECT_NEAR(std::hypot(f->ema_vx, f->ema_vy), expected, 0.001f);
    }
}

TEST(Filter, NegativeCarryAndOneAxis) {
    auto f = lum_mouse_filter_create();
    f->accum_x = -1.7f;
    // take_whole truncates toward zero and keeps the rest, so -1.7 yields -1 and leaves -0.7.
    EXPECT_EQ(lum_mouse_filter_take_whole(f->accum_x), -1);
    EXPECT_NEAR(f->accum_x, -0.7f, 1e-6f);
    f->accum_y = 0.4f;
    lum_mouse_step out[1];
    size_t n = 0;
    lum_mouse_filter_process(f.get(), 0, 0, out, 1, &n);
    EXPECT_EQ(n, 0u);
    EXPECT_NEAR(f->accum_y, 0.4f, 1e-6f); // untouched below one pixel
}

TEST(Filter, ScaleFloorResetAndSwitch) {
    auto f = lum_mouse_filter_create();
    // Scales below 0.1 are raised to 0.1, and NaN keeps the previous scale.
    lum_mouse_filter_set_pointer_scale(f.get(), 0.05f);
    EXPECT_FLOAT_EQ(f->pointer_scale, 0.1f);
    lum_mouse_filter_set_pointer_scale(f.get(), NAN);
    EXPECT_FLOAT_EQ(f->pointer_scale, 0.1f);
    lum_mouse_filter_set_pointer_scale(f.get(), 4.0f);
    EXPECT_FLOAT_EQ(f->pointer_scale, 4.0f);
    f->ema_vx = 3;
    f->accum_x = 0.5f;
    // reset_state clears velocity and carry but keeps the scale.
    lum_mouse_filter_reset_state(f.get());
    EXPECT_EQ(f->ema_vx, 0.0f);
    EXPECT_EQ(f->accum_x, 0.0f);
    EXPECT_FLOAT_EQ(f->pointer_scale, 4.0f);
    // With algorithms disabled, a nonzero delta passes through unchanged as one step and a zero
    // delta yields none.
    lum_mouse_filter_set_algorithms_enabled(f.get(), false);
    lum_mouse_step out[1];
    size_t n = 7;
    lum_mouse_filter_process(f.get(), 0, 0, out, 1, &n);
    EXPECT_EQ(n, 0u);
    lum_mouse_filter_process(f.get(), 5, -2, out, 1, &n);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(out[0].dx, 5);
    EXPECT_EQ(out[0].dy, -2);
}

TEST(Filter, BadArgumentsLeaveItAlone) {
    auto f = lum_mouse_filter_create();
    lum_mouse_step out[1];
    size_t n = 0;
    // Zero capacity, a null count or a null filter make process return false, and the velocity
    // stays zero. reset_state and set_pointer_scale accept a null filter.
    EXPECT_FALSE(lum_mouse_filter_process(f.get(), 5, 0, out, 0, &n));
    EXPECT_FALSE(lum_mouse_filter_process(f.get(), 5, 0, out, 1, nullptr));
    EXPECT_FALSE(lum_mouse_filter_process(nullptr, 5, 0, out, 1, &n));
    EXPECT_EQ(f->ema_vx, 0.0f);
    lum_mouse_filter_reset_state(nullptr);
    lum_mouse_filter_set_pointer_scale(nullptr, 1);
}

} // namespace

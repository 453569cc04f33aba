/*
 * Drives the global mouse throttle with a fake clock, so each test sets the time with at_ms and
 * checks whether collect emits the summed pending delta. A pending 2 is held at 2 ms and sent at 5
 * ms. A distance of 3 is held until 8 ms. flush hands out what is pending.
 */
#include "lum_mouse_throttle.h"

#include <gtest/gtest.h>

namespace {

lum_mono_time g_now{100, 0};
lum_mono_time test_clock() {
    return g_now;
}

void at_ms(int ms) {
    // Counts milliseconds from second 100, so at_ms(20) gives {100, 20000000}.
    g_now = {100 + ms / 1000, static_cast<int32_t>((ms % 1000) * 1000000)};
}

class Throttle : public testing::Test {
  protected:
    // The clock is installed before reset. TearDown passes nullptr so later tests do not keep it.
    void SetUp() override {
        lum_mouse_throttle_set_clock(test_clock);
        lum_mouse_throttle_reset();
        at_ms(0);
    }
    void TearDown() override { lum_mouse_throttle_set_clock(nullptr); }
    bool collect(int dx, int dy) { return lum_mouse_throttle_collect(dx, dy, &ox, &oy); }
    int32_t ox = 0, oy = 0;
};

TEST_F(Throttle, FirstDeltaPassesAtOnce) {
    EXPECT_TRUE(collect(3, 1));
    EXPECT_EQ(ox, 3);
    EXPECT_EQ(oy, 1);
}

TEST_F(Throttle, SmallMotionWaitsFourMilliseconds) {
    collect(3, 1);
    at_ms(2);
    EXPECT_FALSE(collect(1, 0));
    at_ms(5);
    ASSERT_TRUE(collect(1, 0));
    EXPECT_EQ(ox, 2);
}

TEST_F(Throttle, LargerMotionWaitsEightMilliseconds) {
    collect(1, 0);
    at_ms(5);
    EXPECT_FALSE(collect(2, 1)); // distance 3
    at_ms(7);
    EXPECT_FALSE(collect(0, 0));
    at_ms(8);
    ASSERT_TRUE(collect(0, 0));
    EXPECT_EQ(ox, 2);
    EXPECT_EQ(oy, 1);
}

TEST_F(Throttle, CancellingDeltasAreNeverEmitted) {
    collect(1, 0);
    at_ms(1);
    EXPECT_FALSE(collect(5, 0));
    at_ms(2);
    EXPECT_FALSE(collect(-5, 0));
    at_ms(20);
    EXPECT_FALSE(collect(0, 0)); // the clock restarts with nothing to emit
    EXPECT_EQ(g_mouse_throttle.last_emit.sec, 100);
    EXPECT_EQ(g_mouse_throttle.last_emit.nsec, 20000000);
}

TEST_F(Throttle, FlushHandsOutPending) {
    EXPECT_FALSE(lum_mouse_throttle_flush(&ox, &oy));
    collect(1, 0);
    at_ms(1);
    collect(3, -2);
    at_ms(2);
    ASSERT_TRUE(lum_mouse_throttle_flush(&ox, &oy));
    EXPECT_EQ(ox, 3);
    EXPECT_EQ(oy, -2);
    EXPECT_EQ(g_mouse_throttle.last_emit.nsec, 2000000);
    // A null output pointer makes collect fail.
    EXPECT_FALSE(lum_mouse_throttle_collect(1, 1, nullptr, &oy));
}

} // namespace

/*
 * Sends mouse move, stop, click and scroll events through dispatch for clients made with version 2
 * or 3, then compares the recorded backend calls and the log. Version 2 moves pass the global
 * throttle and the client's filter and are rounded to whole pixels. Version 3 moves use only the
 * filter and carry fractions between events. Clicks map button and op to backend calls, and
 * scrolls send one button event per unit of amount.
 */
#include "handler_fixture.h"
#include "test_support.h"

namespace {

using lumtest::make_event;
using Calls = std::vector<std::string>;

class Pointer : public lumtest::HandlerTest {
  protected:
    void move(lum_client* c, int32_t x, int32_t y) {
        dispatch(make_event(MOUSE_MOVE, c->uid, ++index, lum_common_param{x, y}), c);
    }
    void stop(lum_client* c) { dispatch(make_event(MOUSE_STOP, c->uid, ++index), c); }
    void click(lum_client* c, int32_t b, int32_t op) {
        dispatch(make_event(MOUSE_CLICK, c->uid, ++index, lum_common_param{b, op}), c);
    }
    void scroll(lum_client* c, int32_t amount, int32_t dir) {
        dispatch(make_event(MOUSE_SCROLL, c->uid, ++index, lum_common_param{amount, dir}), c);
    }
    uint32_t index = 0;
};

TEST_F(Pointer, V2RoundsHalvesAwayFromZero) {
    // Raw values are a hundred times the pixel count here. 150 and -250 become 1.5 and -2.5, which
    // round away from zero to 2 and -3.
    lum_client* c = add_client(2);
    lum_mouse_filter_set_algorithms_enabled(c->mouse_filter.get(), false);
    move(c, 150, -250);
    EXPECT_EQ(calls(), Calls{"move_mouse(2,-3,1)"});
    // After the reset, 0.49 rounds to 0, so the call count stays at 1.
    lum_mouse_throttle_reset();
    move(c, 49, 0);
    move(c, 49, 0);
    EXPECT_EQ(calls().size(), 1u); // half a pixel is never carried
}

TEST_F(Pointer, V2GoesThroughThrottleAndFilter) {
    lum_client* c = add_client(2);
    move(c, 1000, 0); // the first delta passes the throttle; gain 1.02 at speed 3
    ASSERT_EQ(calls().size(), 1u);
    // 1000 is 10 pixels; the 1.02 gain makes 10.2, which rounds to 10.
    EXPECT_EQ(calls()[0], "move_mouse(10,0,1)");
    move(c, 1000, 0); // same frozen instant: held by the throttle
    EXPECT_EQ(calls().size(), 1u);
    EXPECT_TRUE(log.has("[handler v2] Throttled"));
    stop(c); // flushes the held motion, then resets filter and throttle
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(c->mouse_filter->accum_x, 0.0f);
    EXPECT_FALSE(g_mouse_throttle.has_last);
}

TEST_F(Pointer, V3CarriesSubPixels) {
    lum_client* c = add_client(3);
    // Each 30 adds 0.3 pixel. Three moves carry 0.9 with no call, and the fourth reaches 1.2,
    // sending 1 and keeping 0.2.
    for (int i = 0; i < 3; ++i)
        move(c, 30, 0);
    EXPECT_TRUE(calls().empty());
    move(c, 30, 0);
    EXPECT_EQ(calls(), Calls{"move_mouse(1,0,1)"});
    EXPECT_NEAR(c->mouse_filter->accum_x, 0.2f, 1e-5f);
    stop(c);
    EXPECT_EQ(c->mouse_filter->accum_x, 0.0f);
    // -150 is -1.5 pixels; truncation toward zero sends -1 and carries -0.5.
    move(c, -150, 0);
    EXPECT_EQ(calls().back(), "move_mouse(-1,0,1)");
    EXPECT_NEAR(c->mouse_filter->accum_x, -0.5f, 1e-6f);
}

TEST_F(Pointer, V3IgnoresPointerScaleAndThrottle) {
    lum_client* c = add_client(3);
    lum_mouse_filter_set_pointer_scale(c->mouse_filter.get(), 2.0f);
    move(c, 100, 0);
    move(c, 100, 0);
    // Despite scale 2, each 100 gives one pixel, and two moves at one instant both reach the
    // backend.
    EXPECT_EQ(calls(), (Calls{"move_mouse(1,0,1)", "move_mouse(1,0,1)"}));
    g_mouse_throttle.pending_dx = 4;
    stop(c);
    EXPECT_EQ(g_mouse_throttle.pending_dx, 4); // a v3 stop leaves the throttle alone
}

TEST_F(Pointer, MissingFilterAndBadEvents) {
    lum_client* v2 = add_client(2);
    lum_client* v3 = add_client(3);
    v2->mouse_filter.reset();
    v3->mouse_filter.reset();
    move(v2, 300, 0);
    // A version-2 client with no filter still moves, so 300 gives 3. A version-3 client with no
    // filter only logs.
    EXPECT_EQ(calls(), Calls{"move_mouse(3,0,1)"}); // unfiltered
    move(v3, 300, 0);
    EXPECT_TRUE(log.has("Client mouse_filter not initialized"));
    auto ev = make_event(MOUSE_MOVE, v2->uid, ++index, lum_common_param{100, 0});
    // A wrong size, missing parameters and an unknown uid are each logged. Only the first move
    // reaches the backend.
    ev.params_size = 4;
    dispatch(ev, v2);
    EXPECT_TRUE(log.has("Invalid mouse move parameter size"));
    dispatch(make_event(MOUSE_MOVE, v2->uid, ++index), v2);
    EXPECT_TRUE(log.has("Invalid mouse move event or parameters"));
    auto other = make_event(MOUSE_MOVE, 999, ++index, lum_common_param{100, 0});
    process_server_event(nullptr, &other, v2);
    EXPECT_TRUE(log.has("Mouse move: client not found for uid=999, Ignore."));
    EXPECT_EQ(calls().size(), 1u);
}

TEST_F(Pointer, FailedStepIsLoggedAndLaterStepsGoOn) {
    lum_client* c = add_client(3);
    rs_fake_fail("move_mouse", -1);
    move(c, 100, 0);
    // The failed call is still recorded, and the next move goes on as usual.
    EXPECT_TRUE(log.has("Failed to move mouse: (1,0) error=-1"));
    move(c, 100, 0);
    EXPECT_EQ(calls().size(), 2u);
}

struct click_case {
    int32_t button, op;
    Calls expected;
    friend void PrintTo(const click_case& c, std::ostream* os) { *os << c.button << "," << c.op; }
};

class Click : public Pointer, public testing::WithParamInterface<click_case> {};

TEST_P(Click, MapsToBackend) {
    lum_client* c = add_client(3);
    click(c, GetParam().button, GetParam().op);
    EXPECT_EQ(calls(), GetParam().expected);
}

// Buttons 1 and 2 swap to backend 2 and 1, and op 3 becomes two op-2 calls. Buttons or ops out of
// range send nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, Click,
    testing::Values(click_case{0, 0, {"mouse_button(0,0)"}},
                    click_case{0, 1, {"mouse_button(0,1)"}},
                    click_case{1, 2, {"mouse_button(2,2)"}},
                    click_case{2, 2, {"mouse_button(1,2)"}},
                    click_case{0, 3, {"mouse_button(0,2)", "mouse_button(0,2)"}},
                    click_case{3, 2, {}}, click_case{-1, 2, {}}, click_case{0, 4, {}}));

TEST_F(Pointer, ClickErrors) {
    lum_client* c = add_client(3);
    click(c, 3, 0);
    EXPECT_TRUE(log.has("Invalid mouse button (LUM): 3"));
    click(c, 0, 4);
    EXPECT_TRUE(log.has("Invalid click op (LUM): 4"));
    rs_fake_fail("mouse_button", -1);
    click(c, 0, 3);
    EXPECT_EQ(calls(), Calls{"mouse_button(0,2)"}); // the second click is not tried
    EXPECT_TRUE(log.has("Mouse button event failed (dir=2, double=1): error -1"));
}

TEST_F(Pointer, ScrollLimitsAndDirections) {
    lum_client* c = add_client(3);
    scroll(c, 0, 0);
    scroll(c, -5, 0);
    EXPECT_TRUE(log.has("Mouse wheel invalid amount: -5 (must be > 0)"));
    EXPECT_TRUE(calls().empty());
    scroll(c, 2, 3);
    // Each unit of amount is one event, so direction 3 with amount 2 sends button 8 twice.
    EXPECT_EQ(calls(), (Calls{"mouse_button(8,2)", "mouse_button(8,2)"}));
    rs_fake_reset();
    scroll(c, 5000, 1);
    // An amount of 5000 is cut to 1000 events.
    EXPECT_EQ(calls().size(), 1000u);
    EXPECT_EQ(calls()[0], "mouse_button(6,2)");
    rs_fake_reset();
    scroll(c, 1, 7);
    EXPECT_TRUE(log.has("Mouse wheel amount=1, direction=right"));
    EXPECT_TRUE(log.has("input_mouse_scroll: invalid direction 7"));
    EXPECT_TRUE(log.has("Mouse scroll failed: error -3"));
    // Direction 7 sends nothing, and its -3 failure is logged.
    EXPECT_TRUE(calls().empty());
    rs_fake_fail("mouse_button", -1, 2);
    scroll(c, 5, 0);
    // The failure lands on step 2 of 5 and ends the scroll after two recorded calls.
    EXPECT_EQ(calls().size(), 2u);
    EXPECT_TRUE(log.has("input_mouse_scroll failed at step 2/5: -1"));
}

} // namespace

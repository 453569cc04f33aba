// The whole server driving a real X display, through the wire protocol.
#include <gtest/gtest.h> // before the X headers, whose macros clash with it

#include "server_fixture.h"
#include "test_window.h"
#include "xvfb.h"

#include <X11/keysym.h>

namespace {

using namespace lumtest;

class EndToEnd : public testing::Test {
  protected:
    void SetUp() override {
        server = std::make_unique<running_server>(
            "", std::map<std::string, std::string>{{"DISPLAY", xvfb_display()}});
    }
    void send(session_client& c, uint32_t uid, uint32_t type, lum_event_params p = {}) {
        c.send(make_event(type, uid, ++index, std::move(p)));
    }
    // A heartbeat answered means every earlier frame of this session has been handled.
    void sync(session_client& c) {
        c.send(make_event(HEARTBEAT, 0, 0));
        ASSERT_TRUE(c.receive(std::chrono::milliseconds(10000)));
    }
    test_window win;
    std::unique_ptr<running_server> server;
    uint32_t index = 0;
};

TEST_F(EndToEnd, V3MovesAreExactWithSubPixelCarry) {
    session_client c(server->session);
    uint32_t uid = c.authorize(3);
    send(c, uid, MOUSE_MOVE, lum_common_param{0, 0});
    sync(c);
    auto start = win.pointer();
    send(c, uid, MOUSE_MOVE, lum_common_param{12345, -6789});
    for (int i = 0; i < 4; ++i)
        send(c, uid, MOUSE_MOVE, lum_common_param{30, 0});
    sync(c);
    EXPECT_EQ(win.pointer(), (std::pair<int, int>{start.first + 124, start.second - 67}));
}

TEST_F(EndToEnd, V2MovesGoThroughTheFilter) {
    session_client c(server->session);
    uint32_t uid = c.authorize(2);
    send(c, uid, MOUSE_STOP);
    sync(c);
    auto start = win.pointer();
    send(c, uid, MOUSE_MOVE, lum_common_param{1000, 0}); // speed 3, gain 1.02: 10 pixels
    send(c, uid, MOUSE_STOP);
    sync(c);
    EXPECT_EQ(win.pointer(), (std::pair<int, int>{start.first + 10, start.second}));
}

TEST_F(EndToEnd, ClickDragAndWheelReachTheWindow) {
    session_client c(server->session);
    uint32_t uid = c.authorize(3);
    send(c, uid, MOUSE_CLICK, lum_common_param{1, 2}); // right click
    send(c, uid, MOUSE_CLICK, lum_common_param{0, 0}); // left down
    send(c, uid, MOUSE_MOVE, lum_common_param{2000, 0});
    send(c, uid, MOUSE_CLICK, lum_common_param{0, 1});  // left up
    send(c, uid, MOUSE_SCROLL, lum_common_param{2, 1}); // two notches down
    sync(c);
    EXPECT_TRUE(win.wait([&] { return win.buttons().size() >= 8; }));
    auto b = win.buttons();
    ASSERT_GE(b.size(), 8u);
    EXPECT_EQ(b[0].value, 3u);
    EXPECT_TRUE(b[2].press && b[2].value == 1);
    EXPECT_TRUE(!b[3].press && b[3].value == 1);
    EXPECT_EQ(b[4].value, 5u);
}

TEST_F(EndToEnd, KeyboardEventsTypeTextAndChords) {
    session_client c(server->session);
    uint32_t uid = c.authorize(3);
    for (char ch : std::string("Hello, World!"))
        send(c, uid, KEYBOARD, lum_keyboard_param{static_cast<uint8_t>(ch), 2, 0});
    send(c, uid, KEYBOARD, lum_keyboard_param{0xE304, 2, 2}); // Ctrl+F5
    sync(c);
    EXPECT_TRUE(win.wait_text("Hello, World!")) << win.text();
    EXPECT_TRUE(win.wait([&] {
        auto k = win.keys();
        for (size_t i = 1; i < k.size(); ++i) {
            if (k[i].press && k[i].value == XK_F5 && k[i - 1].value == XK_Control_L)
                return true;
        }
        return false;
    }));
}

TEST_F(EndToEnd, InputTextArrivesExactly) {
    session_client c(server->session);
    uint32_t uid = c.authorize(3);
    const std::string text = "Grüße, € and 中文!";
    send(c, uid, INPUT_TEXT, lum_text_param{text});
    sync(c);
    EXPECT_TRUE(win.wait_text(text, std::chrono::milliseconds(10000))) << win.text();
}

TEST_F(EndToEnd, InputGetReadsTheWindowsTextBack) {
    win.set_copy_text("the window's text");
    session_client c(server->session);
    uint32_t uid = c.authorize(3);
    send(c, uid, INPUT_GET);
    auto r = c.receive(std::chrono::milliseconds(5000));
    ASSERT_TRUE(r) << server->log();
    ASSERT_NE(r->param<lum_text_param>(), nullptr);
    EXPECT_EQ(r->param<lum_text_param>()->text, "the window's text");
}

TEST_F(EndToEnd, ClosingSessionReleasesHeldKeysAndButtons) {
    {
        session_client c(server->session);
        uint32_t uid = c.authorize(3);
        send(c, uid, KEYBOARD, lum_keyboard_param{0xE200, 0, 0}); // Shift down
        send(c, uid, MOUSE_CLICK, lum_common_param{0, 0});        // left down
        sync(c);
        EXPECT_TRUE(win.key_down(XK_Shift_L));
        EXPECT_NE(win.button_mask() & Button1Mask, 0u);
    }
    EXPECT_TRUE(server->wait_log("Connection closed."));
    EXPECT_TRUE(win.wait(
        [&] { return !win.key_down(XK_Shift_L) && (win.button_mask() & Button1Mask) == 0; }));
}

} // namespace

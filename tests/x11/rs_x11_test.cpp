// The input backend against a real X server.
#include <gtest/gtest.h> // before the X headers, whose macros clash with it

#include "rs.h"
#include "test_window.h"
#include "xvfb.h"

#include <X11/keysym.h>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using lumtest::test_window;
using lumtest::x_record;

std::string shell(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// Puts text on the clipboard through xclip, which stays behind as the owner; returns once
// the ownership has changed.
void xclip_in(const std::string& producer) {
    uint64_t seq = clipboard_sequence();
    std::string cmd = producer + " | xclip -selection clipboard -i >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_EQ(clipboard_wait_change(seq, 2000), 0);
}

bool has(const std::vector<x_record>& v, bool press, unsigned long value) {
    for (const auto& r : v) {
        if (r.press == press && r.value == value)
            return true;
    }
    return false;
}

class Backend : public testing::Test {
  protected:
    test_window win;
};

TEST_F(Backend, AbsoluteAndRelativeMovesAreExactAndClamp) {
    ASSERT_EQ(move_mouse(100, 120, RS_ABS), 0);
    EXPECT_TRUE(win.wait([] { return true; }));
    EXPECT_EQ(win.pointer(), (std::pair<int, int>{100, 120}));
    ASSERT_EQ(move_mouse(37, -20, RS_REL), 0);
    EXPECT_EQ(win.pointer(), (std::pair<int, int>{137, 100}));
    for (int i = 0; i < 50; ++i)
        move_mouse(1, 1, RS_REL);
    EXPECT_EQ(win.pointer(), (std::pair<int, int>{187, 150}));
    move_mouse(5000, 5000, RS_ABS);
    EXPECT_EQ(win.pointer(), (std::pair<int, int>{1279, 799}));
    move_mouse(-3000, 0, RS_REL);
    EXPECT_EQ(win.pointer().first, 0);
}

TEST_F(Backend, ButtonsAndWheels) {
    move_mouse(200, 200, RS_ABS);
    const std::pair<int32_t, unsigned> buttons[] = {
        {RS_LEFT, 1}, {RS_MIDDLE, 2}, {RS_RIGHT, 3}, {RS_BACK, 8}, {RS_FORWARD, 9}};
    for (auto [b, x] : buttons) {
        ASSERT_EQ(mouse_button(b, RS_CLICK), 0);
        EXPECT_TRUE(win.wait([&, x = x] { return has(win.buttons(), false, x); })) << x;
    }
    const std::pair<int32_t, unsigned> wheels[] = {
        {RS_SCROLL_UP, 4}, {RS_SCROLL_DOWN, 5}, {RS_SCROLL_LEFT, 6}, {RS_SCROLL_RIGHT, 7}};
    for (auto [b, x] : wheels) {
        ASSERT_EQ(mouse_button(b, RS_CLICK), 0);
        EXPECT_TRUE(win.wait([&, x = x] { return has(win.buttons(), true, x); })) << x;
    }
    size_t before = win.buttons().size();
    EXPECT_EQ(mouse_button(RS_SCROLL_UP, RS_RELEASE), 0); // no input
    ASSERT_EQ(mouse_button(RS_LEFT, RS_PRESS), 0);
    EXPECT_TRUE(win.wait([&] { return win.buttons().size() == before + 1; }));
    mouse_button(RS_LEFT, RS_RELEASE);
}

TEST_F(Backend, NamedKeysAndRefusedValues) {
    ASSERT_EQ(key_action(61, RS_CLICK), 0); // Control
    EXPECT_TRUE(win.wait([&] { return has(win.keys(), false, XK_Control_L); }));
    ASSERT_EQ(key_action(92, RS_CLICK), 0); // F5
    EXPECT_TRUE(win.wait([&] { return has(win.keys(), true, XK_F5); }));
    ASSERT_EQ(key_action(0, RS_CLICK), 0); // main-keyboard 0, not the keypad
    EXPECT_TRUE(win.wait([&] { return has(win.keys(), true, XK_0); }));
    size_t n = win.keys().size();
    EXPECT_EQ(key_action(44, RS_CLICK), RS_ERR_REJECTED);
    EXPECT_EQ(key_action(288, RS_CLICK), RS_ERR_REJECTED);
    EXPECT_EQ(key_action(-1, RS_CLICK), RS_ERR_REJECTED);
    ASSERT_EQ(key_action(79, RS_CLICK), 0); // Delete, as a marker
    EXPECT_TRUE(win.wait([&] { return has(win.keys(), true, XK_Delete); }));
    EXPECT_EQ(win.keys().size(), n + 2); // nothing from the refused ones
}

TEST_F(Backend, CharacterKeysAndTheirChecks) {
    EXPECT_EQ(key_action_with_code(0x80, RS_CLICK), RS_ERR_REJECTED);
    ASSERT_EQ(key_action_with_code(0x161, RS_CLICK), 0);
    EXPECT_TRUE(win.wait_text("a"));
    ASSERT_EQ(key_ascii_action('A', RS_CLICK), 0); // the letter key, without Shift
    EXPECT_TRUE(win.wait_text("aa"));
    EXPECT_EQ(key_ascii_action('!', RS_CLICK), RS_ERR_REJECTED);
    EXPECT_EQ(key_ascii_action(31, RS_CLICK), RS_ERR_REJECTED);
    EXPECT_EQ(key_ascii_action(127, RS_CLICK), RS_ERR_REJECTED);
    for (uint32_t bad : {0xD800u, 0xDFFFu, 0x110000u})
        EXPECT_EQ(key_unicode_action(bad, RS_CLICK), RS_ERR_REJECTED);
    EXPECT_EQ(key_unicode_action(0x10FFFF, RS_CLICK), 0);
    ASSERT_EQ(key_unicode_action(0x20AC, RS_CLICK), 0);
    ASSERT_EQ(key_action_with_platform_code(0x42, RS_CLICK), 0); // VK 'B': the b key
    EXPECT_TRUE(win.wait([&] { return win.text().ends_with("€b"); })) << win.text();
}

TEST_F(Backend, EnterTextTypesMixedTextExactly) {
    const std::string text = "Hello, World! é€ 中文 😀 ~|{}\"' done";
    ASSERT_EQ(enter_text(text.c_str()), 0);
    EXPECT_TRUE(win.wait_text(text, std::chrono::milliseconds(10000))) << win.text();
    EXPECT_EQ(enter_text(""), 0);
    EXPECT_EQ(enter_text("\xC3\x28"), RS_ERR_REJECTED);
    EXPECT_EQ(enter_text(nullptr), RS_ERR_REJECTED);
}

TEST_F(Backend, ClipboardRoundTripsWithXclip) {
    char* none = clipboard_get();
    EXPECT_EQ(none, nullptr); // no owner yet
    ASSERT_EQ(clipboard_set("from rs: ünïcødé"), 0);
    EXPECT_EQ(shell("xclip -selection clipboard -o"), "from rs: ünïcødé");
    std::string big(300000, 'x');
    ASSERT_EQ(clipboard_set(big.c_str()), 0);
    EXPECT_EQ(shell("xclip -selection clipboard -o").size(), big.size()); // served in chunks
    xclip_in("printf 'from xclip €'");
    char* got = clipboard_get();
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, "from xclip €");
    free_string(got);
    xclip_in("head -c 400000 /dev/zero | tr '\\0' 'y'");
    got = clipboard_get();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got).size(), 400000u); // read through INCR
    free_string(got);
    xclip_in("printf 'a\\000b'");
    EXPECT_EQ(clipboard_get(), nullptr);
    EXPECT_EQ(clipboard_set(nullptr), RS_ERR_REJECTED);
    EXPECT_EQ(clipboard_set("\xFF"), RS_ERR_REJECTED);
    free_string(nullptr);
}

TEST_F(Backend, KeysHeldByAThreadAreReleasedWhenItEnds) {
    std::thread([] { key_action(272, RS_PRESS); }).join(); // Shift, never released
    EXPECT_TRUE(win.wait([&] { return has(win.keys(), false, XK_Shift_L); }));
    EXPECT_FALSE(win.key_down(XK_Shift_L));
}

TEST_F(Backend, NoDisplayFailsAndRetries) {
    std::string display = getenv("DISPLAY");
    unsetenv("DISPLAY");
    int32_t first = 0;
    int32_t second = 0;
    std::thread([&] {
        first = move_mouse(1, 1, RS_REL);
        second = move_mouse(1, 1, RS_REL);
        setenv("DISPLAY", display.c_str(), 1);
        EXPECT_EQ(move_mouse(1, 1, RS_REL), 0); // the next call makes the instance
    }).join();
    EXPECT_EQ(first, RS_ERR_INPUT);
    EXPECT_EQ(second, RS_ERR_INPUT);
}

} // namespace

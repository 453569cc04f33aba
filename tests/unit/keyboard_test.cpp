/*
 * Checks the keyboard path from protocol codes to backend calls. Two table tests call the lookup
 * functions directly: one covers every listed protocol code, the count of accepted codes and the
 * gaps, and the other covers the byte-to-platform-key table and its result codes. The fixture
 * tests send KEYBOARD events through dispatch and compare the recorded backend calls and the log.
 * The parameterized cases cover modifiers, the Unicode path, unknown codes and bad ops. The last
 * test checks that releasing held input undoes only what is still down, and does so only once.
 */
#include "handler_fixture.h"
#include "input/keyboard/mapper.h"
#include "keycode_map.h"
#include "lum_held_input.h"
#include "test_support.h"

namespace {

using lumtest::make_event;
using Calls = std::vector<std::string>;

TEST(KeyCodes, EveryListedCodeAndTheHoles) {
    // The 59 pairs here are fewer than the 89 codes the scan below accepts; 0xE304, used by the
    // case table, is one accepted code that is not listed.
    const std::pair<uint32_t, uint32_t> listed[] = {
        {0xE000, 123}, {0xE200, 272}, {0xE201, 61},  {0xE202, 40},  {0xE203, 187}, {0xE204, 41},
        {0xE210, 178}, {0xE211, 265}, {0xE212, 174}, {0xE213, 259}, {0xE214, 177}, {0xE215, 263},
        {0xE220, 43},  {0xE221, 277}, {0xE222, 261}, {0xE223, 85},  {0xE224, 163}, {0xE225, 79},
        {0xE230, 154}, {0xE231, 83},  {0xE232, 251}, {0xE233, 250}, {0xE234, 175}, {0xE235, 279},
        {0xE236, 262}, {0xE237, 81},  {0xE240, 56},  {0xE241, 202}, {0xE242, 268}, {0xE243, 255},
        {0xE244, 252}, {0xE260, 48},  {0xE261, 50},  {0xE262, 52},  {0xE263, 54},  {0xE264, 53},
        {0xE265, 49},  {0xE266, 51},  {0xE270, 182}, {0xE271, 184}, {0xE272, 186}, {0xE273, 183},
        {0xE274, 282}, {0xE275, 281}, {0xE276, 283}, {0xE280, 169}, {0xE281, 170}, {0xE282, 167},
        {0xE283, 168}, {0xE300, 88},  {0xE317, 111}, {0xE400, 203}, {0xE409, 212}, {0xE40A, 190},
        {0xE40B, 39},  {0xE40C, 271}, {0xE40D, 276}, {0xE40E, 78},  {0xE40F, 80}};
    for (auto [code, key] : listed) {
        uint32_t out = 0;
        EXPECT_TRUE(ckey_from_protocol(code, &out)) << std::hex << code;
        EXPECT_EQ(out, key) << std::hex << code;
    }
    int known = 0;
    // The whole 16-bit range is scanned, so any extra or lost code changes the count.
    for (uint32_t code = 0; code < 0x10000; ++code) {
        uint32_t out = 0;
        known += ckey_from_protocol(code, &out) ? 1 : 0;
    }
    EXPECT_EQ(known, 89);
    // Several holes sit just past a listed run, such as 0xE205, 0xE318 and 0xE410; 0xFFFFFFFF lies
    // outside the scan, so it is checked here on its own.
    for (uint32_t hole : {0xE205u, 0xE20Au, 0xE216u, 0xE245u, 0xE318u, 0xE410u, 0xE001u, 0xE1FFu,
                          9u, 13u, 0xFFFFFFFFu}) {
        uint32_t out = 0;
        EXPECT_FALSE(ckey_from_protocol(hole, &out)) << std::hex << hole;
    }
    // A null output pointer makes the lookup fail even for an accepted code.
    EXPECT_FALSE(ckey_from_protocol(0xE200, nullptr));
}

TEST(CharTable, UsLayout) {
    struct row {
        char c;
        int32_t vk;
        bool shift;
    };
    // A shifted symbol shares the platform key of its unshifted partner: ')' and '0' both give
    // 0x30, and ':' and ';' both give 0xBA.
    const row rows[] = {{' ', 0x20, false},  {'0', 0x30, false}, {'a', 0x41, false},
                        {'Z', 0x5A, true},   {')', 0x30, true},  {'!', 0x31, true},
                        {'(', 0x39, true},   {';', 0xBA, false}, {':', 0xBA, true},
                        {'\'', 0xDE, false}, {'"', 0xDE, true},  {'~', 0xC0, true},
                        {'\\', 0xDC, false}, {'|', 0xDC, true}};
    for (const auto& r : rows) {
        int32_t vk = 0;
        // shift starts true, so a row that expects false proves the function clears it.
        bool shift = true;
        EXPECT_EQ(map_char_to_platform(static_cast<uint8_t>(r.c), &vk, &shift), 0) << r.c;
        EXPECT_EQ(vk, r.vk) << r.c;
        EXPECT_EQ(shift, r.shift) << r.c;
    }
    int in_table = 0;
    for (uint32_t c = 0; c < 256; ++c) {
        int32_t vk = 0;
        bool shift = false;
        // Only 95 of the 256 byte values return 0; all others must fail.
        in_table += map_char_to_platform(c, &vk, &shift) == 0 ? 1 : 0;
    }
    EXPECT_EQ(in_table, 95);
    int32_t vk = 0;
    bool shift = true;
    EXPECT_EQ(map_char_to_platform(0xE9, &vk, &shift), -5);
    EXPECT_FALSE(shift); // cleared before the range check
    // The Windows variant returns false for a null key pointer.
    EXPECT_FALSE(map_char_to_platform_windows('a', nullptr, &shift));
}

class Keyboard : public lumtest::HandlerTest {
  protected:
    // index is pre-incremented, so the first event carries 1 and each later event a new value.
    void key(lum_client* c, int32_t code, int32_t op, uint32_t mods = 0) {
        dispatch(make_event(KEYBOARD, c->uid, ++index, lum_keyboard_param{code, op, mods}), c);
    }
    uint32_t index = 0;
};

struct key_case {
    const char* name;
    int32_t code, op;
    uint32_t mods;
    Calls expected;
    // The log is searched only when this string has at least one character.
    const char* log;
    friend void PrintTo(const key_case& c, std::ostream* os) { *os << c.name; }
};

class KeyboardCases : public Keyboard, public testing::WithParamInterface<key_case> {};

TEST_P(KeyboardCases, CallSequence) {
    lum_client* c = add_client(3);
    key(c, GetParam().code, GetParam().op, GetParam().mods);
    EXPECT_EQ(calls(), GetParam().expected);
    if (*GetParam().log != '\0') {
        EXPECT_TRUE(log.has(GetParam().log)) << log.text();
    }
}

// 'A' alone, 'a' with mods 1 and 'A' with mods 1 all wrap key 65 in one press and release of 272,
// never two. 0xE9 with mods 2 calls key_unicode_action alone, with no modifier. Ops -1 and 3 are
// checked before the key code, because 127 logs the op error rather than the unknown-code error.
// Mods 0xFF presses 272, 61, 40 and 187 in that order and releases them in reverse around key 92.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyboardCases,
    testing::Values(
        key_case{"upper_a",
                 'A',
                 2,
                 0,
                 {"key_action(272,0)", "key_action_with_platform_code(65,2)", "key_action(272,1)"},
                 ""},
        key_case{"lower_a_with_shift",
                 'a',
                 2,
                 1,
                 {"key_action(272,0)", "key_action_with_platform_code(65,2)", "key_action(272,1)"},
                 ""},
        key_case{"upper_a_with_shift",
                 'A',
                 2,
                 1,
                 {"key_action(272,0)", "key_action_with_platform_code(65,2)", "key_action(272,1)"},
                 ""},
        key_case{"e_acute_with_control", 0xE9, 2, 2, {"key_unicode_action(233,2)"}, ""},
        key_case{"surrogate",
                 0xD800,
                 2,
                 0,
                 {"key_unicode_action(55296,2)"},
                 "Keyboard input failed: error -3"},
        key_case{"delete_char", 127, 2, 0, {}, "Unknown LUM key code: 0x7F"},
        key_case{"line_feed", 10, 2, 0, {}, "Unknown LUM key code: 0xA"},
        key_case{"reserved_e000",
                 0xE000,
                 2,
                 0,
                 {"key_action(123,2)"},
                 "Keyboard input failed: error -3"},
        key_case{"reserved_e242",
                 0xE242,
                 2,
                 0,
                 {"key_action(268,2)"},
                 "Keyboard input failed: error -3"},
        key_case{"op_three", 0xE9, 3, 0, {}, "Invalid key op (LUM): 3"},
        key_case{"op_negative", 127, -1, 0, {}, "Invalid key op (LUM): -1"},
        key_case{"press_leaves_held",
                 'A',
                 0,
                 0,
                 {"key_action(272,0)", "key_action_with_platform_code(65,0)", "key_action(272,1)"},
                 ""},
        key_case{"all_modifiers_f5",
                 0xE304,
                 2,
                 0xFF,
                 {"key_action(272,0)", "key_action(61,0)", "key_action(40,0)", "key_action(187,0)",
                  "key_action(92,2)", "key_action(187,1)", "key_action(40,1)", "key_action(61,1)",
                  "key_action(272,1)"},
                 ""}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(Keyboard, MissingOrWrongSizedParameters) {
    lum_client* c = add_client(3);
    // An event with no parameters and one with params_size 8 each get their own log line, and
    // neither reaches the backend.
    dispatch(make_event(KEYBOARD, c->uid, ++index), c);
    EXPECT_TRUE(log.has("Invalid key click event or parameters"));
    auto ev = make_event(KEYBOARD, c->uid, ++index, lum_keyboard_param{'a', 2, 0});
    ev.params_size = 8;
    dispatch(ev, c);
    EXPECT_TRUE(log.has("Invalid keyboard parameter size: 8"));
    EXPECT_TRUE(calls().empty());
}

TEST_F(Keyboard, FailedKeyStillReleasesModifiers) {
    lum_client* c = add_client(3);
    // The platform call fails with -1, yet the key 61 pressed for mods 2 is still released.
    rs_fake_fail("key_action_with_platform_code", -1);
    key(c, 'x', 2, 2);
    EXPECT_EQ(calls(), (Calls{"key_action(61,0)", "key_action_with_platform_code(88,2)",
                              "key_action(61,1)"}));
    EXPECT_TRUE(log.has("Keyboard input failed: error -1"));
}

TEST_F(Keyboard, HeldKeysAndButtonsAreReleasedWhenTheSessionEnds) {
    lum_client* c = add_client(3);
    key(c, 0xE200, 0);                                                             // Shift down
    key(c, 'q', 0);                                                                // q down
    key(c, 'q', 1);                                                                // q up again
    dispatch(make_event(MOUSE_CLICK, c->uid, ++index, lum_common_param{0, 0}), c); // left down
    rs_fake_reset();
    lum_held_release_all(c);
    // The button is released before the key. 'q' is absent because its op 1 already released it.
    EXPECT_EQ(calls(), (Calls{"mouse_button(0,1)", "key_action(272,1)"}));
    rs_fake_reset();
    // A second release sends nothing, so the first call clears the held record.
    lum_held_release_all(c);
    EXPECT_TRUE(calls().empty());
}

} // namespace

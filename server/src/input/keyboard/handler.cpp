// Chords with a 10 ms pause after every step, one chord at a time.
#include "input/keyboard/handler.h"

#include "input/facade.h"
#include "input/keyboard/mapper.h"
#include "rs.h"

#include <mutex>

namespace {

// Both injectors share this lock so that the chords of two requests never interleave.
std::mutex g_key_inject_cs;

// Pause after each step: with mods Shift|Control a plain key takes five steps, 50 ms in all.
constexpr unsigned step_ms = 10;

struct modifier {
    uint32_t bit;
    uint32_t key;
};
// This is the press order, and release_modifiers walks it backwards. For example, mods 5
// (Shift|Alt) presses Shift then Alt and releases Alt then Shift.
constexpr modifier modifiers_in_order[] = {{LUM_MOD_SHIFT, LUM_CKEY_SHIFT},
                                           {LUM_MOD_CONTROL, LUM_CKEY_CONTROL},
                                           {LUM_MOD_ALT, LUM_CKEY_ALT},
                                           {LUM_MOD_META, LUM_CKEY_META}};

// A modifier step's status is dropped; only the main key's status reaches the caller.
void step(uint32_t key, int32_t direction) {
    input_key_action(key, direction);
    input_sleep_ms(step_ms);
}

void press_modifiers(uint32_t mods) {
    for (const auto& m : modifiers_in_order) {
        if ((mods & m.bit) != 0)
            step(m.key, RS_PRESS);
    }
}

void release_modifiers(uint32_t mods) {
    for (auto it = std::rbegin(modifiers_in_order); it != std::rend(modifiers_in_order); ++it) {
        if ((mods & it->bit) != 0)
            step(it->key, RS_RELEASE);
    }
}

} // namespace

int keyboard_char(uint32_t ch, uint32_t mods, int32_t direction) {
    std::lock_guard guard(g_key_inject_cs);
    int32_t vk = 0;
    bool needs_shift = false;
    // Characters outside the US table go to key_unicode_action under the same lock, without the
    // pause either.
    if (map_char_to_platform(ch, &vk, &needs_shift) != 0)
        return key_unicode_action(ch, direction); // no modifier for these
    press_modifiers(mods);
    // Shift is added only when the character needs it and the caller is not already holding it.
    // 'A' with mods 0 gets its own Shift press and release; 'A' with mods 1 reuses the Shift
    // already held.
    bool extra_shift = needs_shift && (mods & LUM_MOD_SHIFT) == 0;
    if (extra_shift)
        step(LUM_CKEY_SHIFT, RS_PRESS);
    int result = key_action_with_platform_code(vk, direction);
    input_sleep_ms(step_ms);
    if (extra_shift)
        step(LUM_CKEY_SHIFT, RS_RELEASE);
    release_modifiers(mods);
    // The result is that of the main key alone, whatever the modifier steps returned.
    return result;
}

int keyboard_function_key(uint32_t key, uint32_t mods, int32_t direction) {
    std::lock_guard guard(g_key_inject_cs);
    press_modifiers(mods);
    int result = input_key_action(key, direction);
    input_sleep_ms(step_ms);
    release_modifiers(mods);
    return result;
}

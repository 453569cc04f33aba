// Key injectors: a character or a named key with modifiers held around it.
#pragma once

#include <cstdint>

// Modifier bits of KEYBOARD events.
constexpr uint32_t LUM_MOD_SHIFT = 1;
constexpr uint32_t LUM_MOD_CONTROL = 2;
constexpr uint32_t LUM_MOD_ALT = 4;
constexpr uint32_t LUM_MOD_META = 8;

// CKey values of the modifiers and the paste keys.
constexpr uint32_t LUM_CKEY_SHIFT = 272;
constexpr uint32_t LUM_CKEY_CONTROL = 61;
constexpr uint32_t LUM_CKEY_ALT = 40;
constexpr uint32_t LUM_CKEY_META = 187;
constexpr uint32_t LUM_CKEY_V = 31;
constexpr uint32_t LUM_CKEY_INSERT = 163;

int keyboard_char(uint32_t ch, uint32_t modifiers, int32_t direction);
int keyboard_function_key(uint32_t key, uint32_t modifiers, int32_t direction);

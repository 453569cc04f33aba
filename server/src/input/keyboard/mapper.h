// The US-layout table of printable ASCII to Windows virtual-key codes and Shift.
#pragma once

#include <cstdint>

// True and the code and Shift flag for 32 to 126; false otherwise or for a null out.
bool map_char_to_platform_windows(uint32_t ch, int32_t* vk, bool* needs_shift);
// 0 when the character is in the table, -5 otherwise.
int map_char_to_platform(uint32_t ch, int32_t* vk, bool* needs_shift);

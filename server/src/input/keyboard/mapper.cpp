// US keyboard layout, applied whatever layout the target window uses.
#include "input/keyboard/mapper.h"

#include <cstring>

namespace {

// One key of the punctuation row: its code types the plain character alone and the shifted one
// with Shift.
struct punct_key {
    int32_t vk;
    char plain;
    char shifted;
};

constexpr punct_key punctuation[] = {
    {0xBA, ';', ':'},  {0xBB, '=', '+'}, {0xBC, ',', '<'},  {0xBD, '-', '_'},
    {0xBE, '.', '>'},  {0xBF, '/', '?'}, {0xC0, '`', '~'},  {0xDB, '[', '{'},
    {0xDC, '\\', '|'}, {0xDD, ']', '}'}, {0xDE, '\'', '"'},
};

// The shifted digit row: ')' on 0 through '(' on 9.
constexpr char shifted_digits[] = ")!@#$%^&*(";

} // namespace

bool map_char_to_platform_windows(uint32_t ch, int32_t* vk, bool* needs_shift) {
    if (vk == nullptr || needs_shift == nullptr)
        return false;
    *needs_shift = false;
    // Keeping to printable ASCII also stops strchr below from matching the terminating NUL of
    // shifted_digits.
    if (ch < 32 || ch > 126)
        return false;
    const char c = static_cast<char>(ch);
    if (c == ' ') {
        *vk = 0x20;
        return true;
    }
    if (c >= '0' && c <= '9') {
        *vk = 0x30 + (c - '0');
        return true;
    }
    // Lower-case letters share the code of their capital, so 'c' and 'C' both give 0x43; only the
    // capital sets needs_shift.
    if (c >= 'a' && c <= 'z') {
        *vk = 0x41 + (c - 'a');
        return true;
    }
    if (c >= 'A' && c <= 'Z') {
        *vk = 0x41 + (c - 'A');
        *needs_shift = true;
        return true;
    }
    // The position in the shifted digit row gives the digit key: '@' sits at index 2, so it maps
    // to 0x32 with Shift.
    if (const char* p = std::strchr(shifted_digits, c)) {
        *vk = 0x30 + static_cast<int32_t>(p - shifted_digits);
        *needs_shift = true;
        return true;
    }
    for (const auto& k : punctuation) {
        if (k.plain == c || k.shifted == c) {
            *vk = k.vk;
            *needs_shift = k.shifted == c;
            return true;
        }
    }
    return false;
}

int map_char_to_platform(uint32_t ch, int32_t* vk, bool* needs_shift) {
    // -5 covers control characters, values above 126 and null outputs alike.
    return map_char_to_platform_windows(ch, vk, needs_shift) ? 0 : -5;
}

// The protocol's named keys.
#include "keycode_map.h"

namespace {

// One protocol code and its CKey value; the table is searched linearly and the first entry with
// the code wins.
struct code_entry {
    uint32_t code;
    uint32_t key;
};

constexpr code_entry single_codes[] = {
    {0xE000, 123}, {0xE200, 272}, {0xE201, 61},  {0xE202, 40},  {0xE203, 187}, {0xE204, 41},
    {0xE210, 178}, {0xE211, 265}, {0xE212, 174}, {0xE213, 259}, {0xE214, 177}, {0xE215, 263},
    {0xE220, 43},  {0xE221, 277}, {0xE222, 261}, {0xE223, 85},  {0xE224, 163}, {0xE225, 79},
    {0xE230, 154}, {0xE231, 83},  {0xE232, 251}, {0xE233, 250}, {0xE234, 175}, {0xE235, 279},
    {0xE236, 262}, {0xE237, 81},  {0xE240, 56},  {0xE241, 202}, {0xE242, 268}, {0xE243, 255},
    {0xE244, 252}, {0xE260, 48},  {0xE261, 50},  {0xE262, 52},  {0xE263, 54},  {0xE264, 53},
    {0xE265, 49},  {0xE266, 51},  {0xE270, 182}, {0xE271, 184}, {0xE272, 186}, {0xE273, 183},
    {0xE274, 282}, {0xE275, 281}, {0xE276, 283}, {0xE280, 169}, {0xE281, 170}, {0xE282, 167},
    {0xE283, 168}, {0xE40A, 190}, {0xE40B, 39},  {0xE40C, 271}, {0xE40D, 276}, {0xE40E, 78},
    {0xE40F, 80},
};

} // namespace

bool ckey_from_protocol(uint32_t code, uint32_t* out_key) {
    if (out_key == nullptr)
        return false;
    // The ranges are checked before the table: F1 (0xE300) becomes 0x58, that is 88, and F24
    // (0xE317) becomes 111.
    if (code >= 0xE300 && code <= 0xE317) { // F1 to F24
        *out_key = code - 0xE2A8;
        return true;
    }
    // Numpad0 (0xE400) becomes 203 and Numpad9 (0xE409) becomes 212.
    if (code >= 0xE400 && code <= 0xE409) { // Numpad0 to Numpad9
        *out_key = code - 0xE335;
        return true;
    }
    for (const auto& e : single_codes) {
        if (e.code == code) {
            *out_key = e.key;
            return true;
        }
    }
    // *out_key is left unchanged for an unknown code.
    return false;
}

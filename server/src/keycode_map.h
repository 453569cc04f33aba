// Protocol key codes (Unicode private use area) to the backend's CKey values.
#pragma once

#include <cstdint>

// True and the key for a known protocol code; false for any other code or a null out.
bool ckey_from_protocol(uint32_t code, uint32_t* out_key);

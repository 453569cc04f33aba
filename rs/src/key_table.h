// CKey: the backend's named keys, 0 to 287, each a Windows virtual-key code or refused.
#pragma once

#include <cstdint>
#include <optional>

namespace rs {

constexpr uint32_t ckey_count = 288;

// The virtual-key code of an accepted key; none for a refused value or one above 287
// ("Not support this key in this platform.").
std::optional<uint16_t> cast(uint32_t key);

} // namespace rs

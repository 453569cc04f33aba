// A recording stand-in for the input backend, for handler tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Every call as "name(arg,...)", in order.
std::vector<std::string>& rs_fake_calls();
// Forgets the calls, the failures and the clipboard.
void rs_fake_reset();
// Makes the nth call (1-based) whose text starts with prefix return status.
void rs_fake_fail(const std::string& prefix, int32_t status, int nth = 1);
// The simulated clipboard text (none: no text on the clipboard).
std::optional<std::string>& rs_fake_clipboard();
// Text the simulated application copies when it sees the copy chord (none: copies nothing).
std::optional<std::string>& rs_fake_copy_source();

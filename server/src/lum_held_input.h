// Keys and buttons a client holds down, released when its session ends.
#pragma once

#include <cstdint>
#include <vector>

struct lum_client;

enum class lum_held_kind : uint8_t { character, named_key, button };

struct lum_held_input {
    lum_held_kind kind;
    uint32_t code;
};

// Records a successful press (adds) or release (removes) of the client's.
void lum_held_note(lum_client* client, lum_held_kind kind, uint32_t code, int32_t direction);
// Releases, newest first, everything the client still holds.
void lum_held_release_all(lum_client* client);

// A phone that drops off mid-drag or mid-chord must not leave the desktop with a stuck key.
#include "lum_held_input.h"

#include "input/facade.h"
#include "input/keyboard/handler.h"
#include "lum_client_manager.h"
#include "lum_logger.h"
#include "rs.h"

#include <algorithm>

// Keeps at most one entry per kind and code. Any earlier entry for the pair is removed first, and
// only a press adds it back at the end. A repeated press therefore moves the entry to the newest
// position instead of duplicating it. RS_CLICK changes nothing.
void lum_held_note(lum_client* client, lum_held_kind kind, uint32_t code, int32_t direction) {
    if (client == nullptr || direction == RS_CLICK)
        return;
    auto& held = client->held;
    auto same = [&](const lum_held_input& h) { return h.kind == kind && h.code == code; };
    held.erase(std::remove_if(held.begin(), held.end(), same), held.end());
    if (direction == RS_PRESS)
        held.push_back({kind, code});
}

void lum_held_release_all(lum_client* client) {
    if (client == nullptr)
        return;
    // The list is moved out and the client's list cleared before any release is sent, so the loop
    // walks its own copy. The clear also leaves the moved-from vector in a known empty state.
    auto held = std::move(client->held);
    client->held.clear();
    // Reverse order releases the newest press first. For example, Ctrl pressed then C gives C
    // released, then Ctrl.
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        switch (it->kind) {
        case lum_held_kind::character:
            keyboard_char(it->code, 0, RS_RELEASE);
            break;
        case lum_held_kind::named_key:
            keyboard_function_key(it->code, 0, RS_RELEASE);
            break;
        case lum_held_kind::button:
            input_mouse_button(static_cast<int32_t>(it->code), RS_RELEASE);
            break;
        }
    }
    if (!held.empty())
        LUM_DEBUG("Released %zu held keys and buttons of client %u", held.size(), client->uid);
}

// The clipboard paste chord, under a lock of its own.
#include "input/keyboard/clipboard.h"

#include "input/facade.h"
#include "input/keyboard/handler.h"
#include "lum_config.h"
#include "lum_logger.h"
#include "rs.h"

#include <cstring>
#include <mutex>

// Defaults come from the struct (enabled, Shift+Insert) until clipboard_helper_init overrides them
// from the [input] section; clipboard_helper_get_config hands out this object's address.
lum_clipboard_config g_clipboard_config;

namespace {

// Separate from the key injectors' lock: two pastes never interleave with each other.
std::mutex g_key_inject_cs;

constexpr unsigned step_ms = 10;

// Exact lowercase match only: "1", "true", "on" or "yes" enable, while "TRUE", "0" or any other
// text disables.
bool is_on(const char* v) {
    return std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0 || std::strcmp(v, "on") == 0 ||
           std::strcmp(v, "yes") == 0;
}

// Sends modifier+key; the status of the first failing step, or of the release.
int paste_chord() {
    std::lock_guard guard(g_key_inject_cs);
    uint32_t modifier = LUM_CKEY_SHIFT;
    uint32_t key = LUM_CKEY_INSERT;
    if (g_clipboard_config.use_ctrl_v) {
        LUM_DEBUG("clipboard fallback: sending Ctrl+V");
        modifier = LUM_CKEY_CONTROL;
        key = LUM_CKEY_V;
    } else {
        LUM_DEBUG("clipboard fallback: sending Shift+Insert");
    }
    int status = input_key_action(modifier, RS_PRESS);
    // Nothing is held yet when the modifier press fails, so there is nothing to release.
    if (status != 0)
        return status;
    input_sleep_ms(step_ms);
    status = input_key_action(key, RS_CLICK);
    if (status != 0) {
        // The modifier is released anyway so it is not left down, but the click's status is
        // returned, not the release's.
        input_key_action(modifier, RS_RELEASE);
        return status;
    }
    input_sleep_ms(step_ms);
    return input_key_action(modifier, RS_RELEASE);
}

} // namespace

void clipboard_helper_init() {
    if (const char* v = lum_config_get(config, "input", "clipboard_fallback"))
        g_clipboard_config.enabled = is_on(v);
    // Any value other than exactly "ctrl_v" selects Shift+Insert.
    if (const char* v = lum_config_get(config, "input", "clipboard_paste_key"))
        g_clipboard_config.use_ctrl_v = std::strcmp(v, "ctrl_v") == 0;
    LUM_INFO("Clipboard helper initialized: enabled=%d, paste_key=%s",
             g_clipboard_config.enabled ? 1 : 0,
             g_clipboard_config.use_ctrl_v ? "Ctrl+V" : "Shift+Insert");
}

lum_clipboard_config* clipboard_helper_get_config() {
    return &g_clipboard_config;
}

int clipboard_paste_text(const char* text) {
    if (text == nullptr || *text == '\0')
        return -3;
    if (!g_clipboard_config.enabled) {
        LUM_DEBUG("Clipboard fallback disabled by config");
        return -4;
    }
    // The previous clipboard text is kept so it can be put back after the paste.
    char* saved = clipboard_get();
    int status = clipboard_set(text);
    if (status != 0) {
        free_string(saved);
        return status;
    }
    status = paste_chord();
    // The pause before the restore follows only a successful chord; after a failed chord the
    // restore happens at once.
    if (status == 0)
        input_sleep_ms(step_ms);
    // When no previous text was obtained, the pasted text stays on the clipboard. The restore's
    // own status is ignored and the chord's status is returned.
    if (saved != nullptr) {
        clipboard_set(saved);
        free_string(saved);
    }
    return status;
}

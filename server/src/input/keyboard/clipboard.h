// Paste fallback: put a text on the clipboard, send the paste chord, restore the clipboard.
#pragma once

struct lum_clipboard_config {
    bool enabled = true;
    bool use_ctrl_v = false; // false: Shift+Insert
};

extern lum_clipboard_config g_clipboard_config;

// Reads the [input] keys; called once at server start.
void clipboard_helper_init();
lum_clipboard_config* clipboard_helper_get_config();
// 0 done; -3 no text; -4 fallback disabled; else the failing backend status.
int clipboard_paste_text(const char* text);

// KEYBOARD, INPUT_TEXT and INPUT_GET.
#include "input/facade.h"
#include "input/keyboard/clipboard.h"
#include "input/keyboard/handler.h"
#include "keycode_map.h"
#include "lum_logger.h"
#include "lum_server.h"
#include "lum_server_handler.h"
#include "rs.h"

#include <new>

namespace {

// How long INPUT_GET waits for the target application to answer the copy chord.
constexpr uint32_t copy_wait_ms = 500;

// Printable ASCII (32..126) and code points 128..0xDFFF go to keyboard_char. Everything else, such
// as 127, control codes below 32 or 0xE001, is tried as a named key.
bool is_character(uint32_t code) {
    return (code >= 32 && code <= 126) || (code >= 128 && code <= 0xDFFF);
}

// Sends Ctrl+A, Ctrl+C; false (Control released) when a step fails.
bool select_all_and_copy() {
    // Once Control is pressed, it is released on every later exit path, so a failing a or c click
    // cannot leave it held.
    if (input_key_action(LUM_CKEY_CONTROL, RS_PRESS) != 0)
        return false;
    if (key_action_with_code('a', RS_CLICK) != 0 || key_action_with_code('c', RS_CLICK) != 0) {
        input_key_action(LUM_CKEY_CONTROL, RS_RELEASE);
        return false;
    }
    return input_key_action(LUM_CKEY_CONTROL, RS_RELEASE) == 0;
}

} // namespace

lum_event_ptr handle_keyboard(bufferevent* /*connection*/, const lum_event* event) {
    const lum_keyboard_param* p = event != nullptr ? event->param<lum_keyboard_param>() : nullptr;
    if (p == nullptr) {
        LUM_ERROR("Invalid key click event or parameters");
        return nullptr;
    }
    // Rejects records not decoded at the 12-byte keyboard size.
    if (event->params_size != LUM_KEYBOARD_PARAM_SIZE) {
        LUM_ERROR("Invalid keyboard parameter size: %zu", event->params_size);
        return nullptr;
    }
    // The unsigned cast folds negative ops into the range check: -1 becomes 0xFFFFFFFF and is
    // refused, and only 0, 1 and 2 pass.
    if (static_cast<uint32_t>(p->op) > 2) {
        LUM_ERROR("Invalid key op (LUM): %d", p->op);
        return nullptr;
    }
    auto code = static_cast<uint32_t>(p->code);
    uint32_t key = 0;
    int result = 0;
    lum_held_kind kind = lum_held_kind::character;
    if (is_character(code)) {
        result = keyboard_char(code, p->modifiers, p->op);
    } else if (ckey_from_protocol(code, &key)) {
        result = keyboard_function_key(key, p->modifiers, p->op);
        kind = lum_held_kind::named_key;
        // For a named key, the mapped key rather than the protocol code is what gets recorded as
        // held.
        code = key;
    } else {
        LUM_ERROR("Unknown LUM key code: 0x%X", code);
        return nullptr;
    }
    if (result != 0) {
        LUM_ERROR("Keyboard input failed: error %d", result);
        return nullptr;
    }
    // Recording happens only after the input call succeeded, against the client found by the
    // event's uid.
    lum_held_note(lum_client_find_by_uid(&svr_context.clients, event->uid), kind, code, p->op);
    return nullptr;
}

lum_event_ptr handle_input_text(bufferevent* /*connection*/, const lum_event* event) {
    const lum_text_param* p = event != nullptr ? event->param<lum_text_param>() : nullptr;
    const char* text = p != nullptr ? p->text.c_str() : nullptr;
    // A nonzero result from enter_text falls back to pasting the same text through the clipboard.
    // text is null when the event carries no text record.
    if (enter_text(text) == 0)
        return nullptr;
    clipboard_paste_text(text);
    return nullptr;
}

lum_event_ptr handle_input_get(bufferevent* /*connection*/, const lum_event* event) {
    if (event == nullptr)
        return nullptr;
    // Built first, so no keys are sent when allocation fails.
    lum_event_ptr reply = assign_response(event, LUM_TEXT_PARAM_SIZE);
    if (!reply)
        return nullptr;
    // The sequence is taken before copying, so the wait can tell the new copy from older content.
    uint64_t before = clipboard_sequence();
    if (!select_all_and_copy())
        return nullptr;
    // The application copies asynchronously: wait for the clipboard to change before reading,
    // or the answer would be whatever was there before.
    clipboard_wait_change(before, copy_wait_ms);
    // If this click fails, the reply is abandoned even though the copy succeeded.
    if (mouse_button(RS_LEFT, RS_CLICK) != 0)
        return nullptr;
    char* text = clipboard_get();
    if (text == nullptr)
        return nullptr;
    // Assigning may throw bad_alloc. The clipboard string is freed on both paths.
    try {
        reply->param<lum_text_param>()->text = text;
    } catch (const std::bad_alloc&) {
        free_string(text);
        return nullptr;
    }
    free_string(text);
    return reply;
}

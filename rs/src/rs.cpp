// The flat interface: argument checks, per-thread slots, status codes.
#include "rs.h"

#include "facility.h"
#include "key_table.h"
#include "log.h"

#include <cstdlib>
#include <cstring>
#include <utf8.h>

namespace {

constexpr const char* target = "rs";

bool null_facilities() {
    static const bool on = [] {
        const char* v = std::getenv("RS_NULL_INPUT");
        return v != nullptr && std::strcmp(v, "1") == 0;
    }();
    return on;
}

std::unique_ptr<rs::input_facility> make_input(std::string& error) {
    if (null_facilities())
        return rs::create_null_input();
    return rs::create_input_facility(error);
}

// This thread's input instance; destroyed at thread end, which releases its held keys.
struct input_slot {
    bool initialised = false;
    bool in_use = false;
    std::unique_ptr<rs::input_facility> instance;
};
thread_local input_slot t_input;

struct clipboard_slot {
    bool in_use = false;
    std::shared_ptr<rs::clipboard_facility> handle;
};
thread_local clipboard_slot t_clipboard;

// The instance to act on, created on first use and retried after a failure.
rs::input_facility* input() {
    if (!t_input.initialised) {
        t_input.initialised = true;
        init_logger();
        std::string error;
        t_input.instance = make_input(error);
        if (!t_input.instance)
            RS_LOG_ERROR(target, "failed to create the input instance: %s", error.c_str());
    }
    if (!t_input.instance) {
        std::string error;
        t_input.instance = make_input(error);
        if (!t_input.instance) {
            RS_LOG_ERROR(target, "deferred creation of the input instance failed: %s",
                         error.c_str());
            return nullptr;
        }
    }
    if (t_input.in_use)
        std::abort(); // a nested call is a programming error
    return t_input.instance.get();
}

// Runs one operation on the instance; a facility failure keeps the instance unless the
// connection behind it is gone (the facility then returns false and resets itself).
template <typename Op>
int32_t with_input(Op op, int32_t failure = RS_ERR_INPUT) {
    rs::input_facility* in = input();
    if (in == nullptr)
        return failure;
    t_input.in_use = true;
    bool ok = op(*in);
    t_input.in_use = false;
    if (!ok && !in->healthy())
        t_input.instance.reset(); // the next call makes a new one
    return ok ? RS_OK : failure;
}

rs::clipboard_facility& clipboard() {
    if (!t_clipboard.handle) {
        init_logger();
        t_clipboard.handle =
            null_facilities() ? rs::create_null_clipboard() : rs::create_clipboard_facility();
    }
    return *t_clipboard.handle;
}

bool valid_utf8(const char* text) {
    size_t n = std::strlen(text);
    return utf8::is_valid(text, text + n);
}

bool valid_direction(int32_t d) {
    return d >= RS_PRESS && d <= RS_CLICK;
}

} // namespace

extern "C" {

int32_t move_mouse(int32_t x, int32_t y, int32_t coordinate) {
    if (coordinate != RS_ABS && coordinate != RS_REL)
        return RS_ERR_REJECTED;
    return with_input([&](rs::input_facility& in) {
        return coordinate == RS_REL ? in.move_rel(x, y) : in.move_abs(x, y);
    });
}

int32_t mouse_button(int32_t button, int32_t direction) {
    if (button < RS_LEFT || button > RS_SCROLL_RIGHT || !valid_direction(direction))
        return RS_ERR_REJECTED;
    if (button >= RS_SCROLL_UP && direction == RS_RELEASE)
        return RS_OK; // a wheel notch has no release
    return with_input([&](rs::input_facility& in) {
        switch (button) {
        case RS_SCROLL_UP:
            return in.wheel(0, 1);
        case RS_SCROLL_DOWN:
            return in.wheel(0, -1);
        case RS_SCROLL_LEFT:
            return in.wheel(1, -1);
        case RS_SCROLL_RIGHT:
            return in.wheel(1, 1);
        default:
            return in.button(button, direction);
        }
    });
}

int32_t key_action(int32_t key, int32_t direction) {
    auto vk = rs::cast(static_cast<uint32_t>(key));
    if (!vk || !valid_direction(direction))
        return RS_ERR_REJECTED;
    return with_input([&](rs::input_facility& in) { return in.key_vk(*vk, direction); });
}

int32_t key_action_with_code(int32_t code, int32_t direction) {
    auto byte = static_cast<uint8_t>(code & 0xFF);
    if (byte >= 128)
        return RS_ERR_REJECTED;
    return key_unicode_action(byte, direction);
}

int32_t key_action_with_platform_code(int32_t code, int32_t direction) {
    if (code <= 0 || code > 0xFF || !valid_direction(direction))
        return RS_ERR_REJECTED;
    return with_input(
        [&](rs::input_facility& in) { return in.key_vk(static_cast<uint16_t>(code), direction); });
}

int32_t key_ascii_action(int32_t character, int32_t direction) {
    if (character < 32 || character > 126 || !valid_direction(direction))
        return RS_ERR_REJECTED;
    return with_input(
        [&](rs::input_facility& in) {
            char c = static_cast<char>(character);
            uint16_t vk = 0;
            if (c == ' ')
                vk = 0x20;
            else if (c >= '0' && c <= '9')
                vk = static_cast<uint16_t>(c);
            else if (c >= 'a' && c <= 'z')
                vk = static_cast<uint16_t>(c - 'a' + 'A');
            else if (c >= 'A' && c <= 'Z')
                vk = static_cast<uint16_t>(c);
            return vk != 0 && in.key_vk(vk, direction);
        },
        RS_ERR_REJECTED);
}

int32_t key_unicode_action(uint32_t code_point, int32_t direction) {
    if (code_point >= 0x110000 || (code_point >= 0xD800 && code_point <= 0xDFFF) ||
        !valid_direction(direction))
        return RS_ERR_REJECTED;
    return with_input([&](rs::input_facility& in) { return in.key_char(code_point, direction); });
}

int32_t enter_text(const char* text) {
    if (text == nullptr || !valid_utf8(text))
        return RS_ERR_REJECTED;
    if (*text == '\0')
        return RS_OK;
    int32_t rc = with_input([&](rs::input_facility& in) { return in.text(text); });
    if (rc != RS_OK)
        RS_LOG_ERROR(target, "text entry failed");
    return rc;
}

char* clipboard_get(void) {
    rs::clipboard_facility& cb = clipboard();
    t_clipboard.in_use = true;
    std::optional<std::string> text = cb.get();
    t_clipboard.in_use = false;
    if (!text || text->find('\0') != std::string::npos)
        return nullptr;
    char* out = static_cast<char*>(std::malloc(text->size() + 1));
    if (out == nullptr)
        return nullptr;
    std::memcpy(out, text->data(), text->size());
    out[text->size()] = '\0';
    return out;
}

int32_t clipboard_set(const char* text) {
    if (text == nullptr || !valid_utf8(text))
        return RS_ERR_REJECTED;
    rs::clipboard_facility& cb = clipboard();
    t_clipboard.in_use = true;
    bool ok = cb.set(text);
    t_clipboard.in_use = false;
    return ok ? RS_OK : RS_ERR_CLIPBOARD;
}

uint64_t clipboard_sequence(void) {
    return clipboard().sequence();
}

int32_t clipboard_wait_change(uint64_t since, uint32_t timeout_ms) {
    return clipboard().wait_change(since, timeout_ms) ? 0 : -1;
}

void free_string(char* text) {
    std::free(text);
}

void init_logger(void) {
    rs::log_init();
}

} // extern "C"

// Records the backend calls the server makes, checks arguments like the real one.
#include "rs_fake.h"

#include "../src/key_table.h"
#include "rs.h"

#include <cstdlib>
#include <cstring>
#include <utf8.h>

namespace {

struct failure {
    std::string prefix;
    int32_t status;
    int remaining;
};

struct fake_state {
    std::vector<std::string> calls;
    std::vector<failure> failures;
    std::optional<std::string> clipboard;
    std::optional<std::string> copy_source;
    uint64_t sequence = 0;
    bool control_down = false;
};

fake_state& st() {
    static fake_state s;
    return s;
}

// Records a call and returns the injected status for it, if any.
int32_t record(const std::string& call, int32_t status = RS_OK) {
    st().calls.push_back(call);
    for (auto& f : st().failures) {
        if (call.rfind(f.prefix, 0) == 0 && f.remaining > 0 && --f.remaining == 0)
            return f.status;
    }
    return status;
}

std::string args(std::initializer_list<int64_t> values) {
    std::string out;
    for (int64_t v : values) {
        if (!out.empty())
            out += ',';
        out += std::to_string(v);
    }
    return out;
}

bool valid_utf8(const char* t) {
    return utf8::is_valid(t, t + std::strlen(t));
}

} // namespace

std::vector<std::string>& rs_fake_calls() {
    return st().calls;
}

void rs_fake_reset() {
    st() = fake_state{};
}

void rs_fake_fail(const std::string& prefix, int32_t status, int nth) {
    st().failures.push_back({prefix, status, nth});
}

std::optional<std::string>& rs_fake_clipboard() {
    return st().clipboard;
}

std::optional<std::string>& rs_fake_copy_source() {
    return st().copy_source;
}

extern "C" {

int32_t move_mouse(int32_t x, int32_t y, int32_t c) {
    return record("move_mouse(" + args({x, y, c}) + ")");
}

int32_t mouse_button(int32_t b, int32_t d) {
    return record("mouse_button(" + args({b, d}) + ")");
}

int32_t key_action(int32_t key, int32_t d) {
    int32_t status = rs::cast(static_cast<uint32_t>(key)) ? RS_OK : RS_ERR_REJECTED;
    int32_t rc = record("key_action(" + args({key, d}) + ")", status);
    if (rc == RS_OK && key == 61)
        st().control_down = d == RS_PRESS;
    return rc;
}

int32_t key_action_with_code(int32_t code, int32_t d) {
    auto byte = static_cast<uint8_t>(code & 0xFF);
    int32_t rc = record("key_action_with_code(" + args({code, d}) + ")",
                        byte >= 128 ? RS_ERR_REJECTED : RS_OK);
    // The simulated application answers Ctrl+C by copying its text.
    if (rc == RS_OK && byte == 'c' && st().control_down && st().copy_source) {
        st().clipboard = st().copy_source;
        ++st().sequence;
    }
    return rc;
}

int32_t key_action_with_platform_code(int32_t code, int32_t d) {
    return record("key_action_with_platform_code(" + args({code, d}) + ")");
}

int32_t key_ascii_action(int32_t ch, int32_t d) {
    return record("key_ascii_action(" + args({ch, d}) + ")");
}

int32_t key_unicode_action(uint32_t cp, int32_t d) {
    bool bad = cp >= 0x110000 || (cp >= 0xD800 && cp <= 0xDFFF);
    return record("key_unicode_action(" + args({cp, d}) + ")", bad ? RS_ERR_REJECTED : RS_OK);
}

int32_t enter_text(const char* text) {
    if (text == nullptr)
        return record("enter_text(null)", RS_ERR_REJECTED);
    return record(std::string("enter_text(") + text + ")",
                  valid_utf8(text) ? RS_OK : RS_ERR_REJECTED);
}

char* clipboard_get(void) {
    record("clipboard_get()");
    if (!st().clipboard)
        return nullptr;
    return strdup(st().clipboard->c_str());
}

int32_t clipboard_set(const char* text) {
    if (text == nullptr)
        return record("clipboard_set(null)", RS_ERR_REJECTED);
    int32_t rc = record(std::string("clipboard_set(") + text + ")");
    if (rc == RS_OK) {
        st().clipboard = text;
        ++st().sequence;
    }
    return rc;
}

uint64_t clipboard_sequence(void) {
    return st().sequence;
}

int32_t clipboard_wait_change(uint64_t since, uint32_t timeout_ms) {
    record("clipboard_wait_change(" + std::to_string(timeout_ms) + ")");
    return st().sequence != since ? 0 : -1;
}

void free_string(char* text) {
    std::free(text);
}

void init_logger(void) {}

} // extern "C"

// The platform facilities the backend rests on: input synthesis and the clipboard.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace rs {

// One input instance: keeps the keys it holds and releases them when destroyed.
class input_facility {
  public:
    virtual ~input_facility() = default;
    virtual bool move_abs(int32_t x, int32_t y) = 0;
    virtual bool move_rel(int32_t dx, int32_t dy) = 0;
    // Left, Middle, Right, Back, Forward with Press/Release/Click.
    virtual bool button(int32_t button, int32_t direction) = 0;
    // One notch: axis 0 vertical, 1 horizontal; positive is up or right.
    virtual bool wheel(int axis, int notches) = 0;
    // A named key by Windows virtual-key code.
    virtual bool key_vk(uint16_t vk, int32_t direction) = 0;
    // A character by the key that makes it, or as a Unicode keystroke.
    virtual bool key_char(uint32_t code_point, int32_t direction) = 0;
    // Types a whole valid UTF-8 text.
    virtual bool text(std::string_view utf8) = 0;
    // False once the connection behind the instance is gone; the slot then drops it.
    virtual bool healthy() const { return true; }
};

// Creates an instance; none and a description in error when that is not possible.
std::unique_ptr<input_facility> create_input_facility(std::string& error);

class clipboard_facility {
  public:
    virtual ~clipboard_facility() = default;
    virtual std::optional<std::string> get() = 0;
    virtual bool set(std::string_view text) = 0;
    virtual uint64_t sequence() = 0;
    virtual bool wait_change(uint64_t since, uint32_t timeout_ms) = 0;
};

std::shared_ptr<clipboard_facility> create_clipboard_facility();

// Facilities that accept everything and do nothing (RS_NULL_INPUT=1): for measuring the
// server without a desktop.
std::unique_ptr<input_facility> create_null_input();
std::shared_ptr<clipboard_facility> create_null_clipboard();

} // namespace rs

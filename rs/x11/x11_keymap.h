// Keysyms for virtual-key codes and characters, and a snapshot of the server's key map.
#pragma once

#include <X11/Xlib.h>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace rs::x11 {

// The keysym a Windows virtual-key code stands for, or NoSymbol.
KeySym vk_to_keysym(uint16_t vk);
// The keysym that types a Unicode character.
KeySym codepoint_to_keysym(uint32_t cp);

// Where each keysym sits in the keyboard map, and which keycodes carry nothing.
class keymap {
  public:
    void load(Display* dpy);
    // The keycode that has ks on its first level (no Shift needed), or 0.
    KeyCode unshifted(KeySym ks) const;
    // Any keycode that has ks on level 0 or 1, or 0.
    KeyCode any(KeySym ks) const;
    const std::vector<KeyCode>& spare() const { return spare_; }

  private:
    std::unordered_map<KeySym, KeyCode> level0_;
    std::unordered_map<KeySym, KeyCode> level1_;
    std::vector<KeyCode> spare_;
};

} // namespace rs::x11

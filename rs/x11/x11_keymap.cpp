// Windows virtual-key codes to X keysyms, and the key map snapshot.
#include "x11_keymap.h"

#include <X11/XF86keysym.h>
#define XK_3270
#include <X11/keysym.h>

namespace rs::x11 {
namespace {

struct vk_entry {
    uint16_t vk;
    KeySym ks;
};

// Named keys; letters, digits, keypad digits and function keys are computed.
constexpr vk_entry vk_table[] = {
    {0x03, XK_Cancel},
    {0x08, XK_BackSpace},
    {0x09, XK_Tab},
    {0x0C, XK_Clear},
    {0x0D, XK_Return},
    {0x10, XK_Shift_L},
    {0x11, XK_Control_L},
    {0x12, XK_Alt_L},
    {0x13, XK_Pause},
    {0x14, XK_Caps_Lock},
    {0x15, XK_Hangul},
    {0x17, XK_Hangul_Jeonja},
    {0x18, XK_Hangul_End},
    {0x19, XK_Hangul_Hanja},
    {0x1B, XK_Escape},
    {0x1C, XK_Henkan},
    {0x1D, XK_Muhenkan},
    {0x1F, XK_Mode_switch},
    {0x20, XK_space},
    {0x21, XK_Prior},
    {0x22, XK_Next},
    {0x23, XK_End},
    {0x24, XK_Home},
    {0x25, XK_Left},
    {0x26, XK_Up},
    {0x27, XK_Right},
    {0x28, XK_Down},
    {0x29, XK_Select},
    {0x2A, XK_Print},
    {0x2B, XK_Execute},
    {0x2C, XK_Print},
    {0x2D, XK_Insert},
    {0x2E, XK_Delete},
    {0x2F, XK_Help},
    {0x5B, XK_Super_L},
    {0x5C, XK_Super_R},
    {0x5D, XK_Menu},
    {0x5F, XF86XK_Sleep},
    {0x6A, XK_KP_Multiply},
    {0x6B, XK_KP_Add},
    {0x6C, XK_KP_Separator},
    {0x6D, XK_KP_Subtract},
    {0x6E, XK_KP_Decimal},
    {0x6F, XK_KP_Divide},
    {0x90, XK_Num_Lock},
    {0x91, XK_Scroll_Lock},
    {0xA0, XK_Shift_L},
    {0xA1, XK_Shift_R},
    {0xA2, XK_Control_L},
    {0xA3, XK_Control_R},
    {0xA4, XK_Alt_L},
    {0xA5, XK_Alt_R},
    {0xA6, XF86XK_Back},
    {0xA7, XF86XK_Forward},
    {0xA8, XF86XK_Refresh},
    {0xA9, XF86XK_Stop},
    {0xAA, XF86XK_Search},
    {0xAB, XF86XK_Favorites},
    {0xAC, XF86XK_HomePage},
    {0xAD, XF86XK_AudioMute},
    {0xAE, XF86XK_AudioLowerVolume},
    {0xAF, XF86XK_AudioRaiseVolume},
    {0xB0, XF86XK_AudioNext},
    {0xB1, XF86XK_AudioPrev},
    {0xB2, XF86XK_AudioStop},
    {0xB3, XF86XK_AudioPlay},
    {0xB4, XF86XK_Mail},
    {0xB5, XF86XK_AudioMedia},
    {0xB6, XF86XK_MyComputer},
    {0xB7, XF86XK_Calculator},
    {0xBA, XK_semicolon},
    {0xBB, XK_equal},
    {0xBC, XK_comma},
    {0xBD, XK_minus},
    {0xBE, XK_period},
    {0xBF, XK_slash},
    {0xC0, XK_grave},
    {0xDB, XK_bracketleft},
    {0xDC, XK_backslash},
    {0xDD, XK_bracketright},
    {0xDE, XK_apostrophe},
    {0xE2, XK_less},
    {0xF6, XK_3270_Attn},
    {0xF7, XK_3270_CursorSelect},
    {0xF8, XK_3270_ExSelect},
    {0xF9, XK_3270_EraseEOF},
    {0xFA, XK_3270_Play},
    {0xFB, XF86XK_ZoomIn},
    {0xFD, XK_3270_PA1},
    {0xFE, XK_Clear},
};

} // namespace

KeySym vk_to_keysym(uint16_t vk) {
    if (vk >= 0x30 && vk <= 0x39)
        return XK_0 + (vk - 0x30);
    if (vk >= 0x41 && vk <= 0x5A)
        return XK_a + (vk - 0x41); // the letter key, whatever the case
    if (vk >= 0x60 && vk <= 0x69)
        return XK_KP_0 + (vk - 0x60);
    if (vk >= 0x70 && vk <= 0x87)
        return XK_F1 + (vk - 0x70);
    for (const auto& e : vk_table) {
        if (e.vk == vk)
            return e.ks;
    }
    return NoSymbol;
}

KeySym codepoint_to_keysym(uint32_t cp) {
    if (cp == '\t')
        return XK_Tab;
    if (cp == '\n' || cp == '\r')
        return XK_Return;
    if (cp == '\b')
        return XK_BackSpace;
    if (cp == 0x1B)
        return XK_Escape;
    // Latin-1 keysyms equal their code points; everything else uses the Unicode keysyms.
    if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF))
        return cp;
    return 0x01000000 | cp;
}

void keymap::load(Display* dpy) {
    level0_.clear();
    level1_.clear();
    spare_.clear();
    int min = 0;
    int max = 0;
    XDisplayKeycodes(dpy, &min, &max);
    int per = 0;
    KeySym* map = XGetKeyboardMapping(dpy, static_cast<KeyCode>(min), max - min + 1, &per);
    if (map == nullptr)
        return;
    for (int kc = min; kc <= max; ++kc) {
        const KeySym* syms = map + (kc - min) * per;
        bool empty = true;
        for (int j = 0; j < per; ++j)
            empty = empty && syms[j] == NoSymbol;
        if (empty) {
            spare_.push_back(static_cast<KeyCode>(kc));
            continue;
        }
        if (per > 0 && syms[0] != NoSymbol)
            level0_.emplace(syms[0], static_cast<KeyCode>(kc));
        if (per > 1 && syms[1] != NoSymbol)
            level1_.emplace(syms[1], static_cast<KeyCode>(kc));
    }
    XFree(map);
}

KeyCode keymap::unshifted(KeySym ks) const {
    auto it = level0_.find(ks);
    return it == level0_.end() ? 0 : it->second;
}

KeyCode keymap::any(KeySym ks) const {
    if (KeyCode kc = unshifted(ks))
        return kc;
    auto it = level1_.find(ks);
    return it == level1_.end() ? 0 : it->second;
}

} // namespace rs::x11

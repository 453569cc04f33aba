// Input synthesis through XTest.
#include "facility.h"
#include "log.h"
#include "x11_display.h"
#include "x11_keymap.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>
#include <utf8.h>
#include <vector>

namespace rs::x11 {
namespace {

using clock = std::chrono::steady_clock;

// A keycode rebound to a character the map lacks. Clients read a changed map lazily, so a
// keycode is rebound again only after this long, or they would type the newer character.
constexpr auto rebind_delay = std::chrono::milliseconds(30);
// Time the server needs to apply new bindings before a key may use them.
constexpr auto bind_settle = std::chrono::milliseconds(20);

struct binding {
    KeyCode kc;
    KeySym ks = NoSymbol;
    clock::time_point used{};
};

class x11_input final : public input_facility {
  public:
    explicit x11_input(display_ptr dpy) : dpy_(std::move(dpy)) {
        keymap_.load(d());
        for (KeyCode kc : keymap_.spare())
            bindings_.push_back({kc});
        unsigned char map[256];
        buttons_ = XGetPointerMapping(d(), map, sizeof map);
    }

    ~x11_input() override {
        if (display_dead(d()))
            return;
        // Keys this instance still holds are released, and borrowed keycodes given back.
        for (KeyCode kc : held_keys_)
            XTestFakeKeyEvent(d(), kc, False, CurrentTime);
        for (unsigned b : held_buttons_)
            XTestFakeButtonEvent(d(), b, False, CurrentTime);
        for (const auto& b : bindings_) {
            if (b.ks == NoSymbol)
                continue;
            KeySym none[2] = {NoSymbol, NoSymbol};
            XChangeKeyboardMapping(d(), b.kc, 2, none, 1);
        }
        XSync(d(), False);
    }

    bool move_abs(int32_t x, int32_t y) override {
        XTestFakeMotionEvent(d(), DefaultScreen(d()), x, y, CurrentTime);
        return flush();
    }

    bool move_rel(int32_t dx, int32_t dy) override {
        XTestFakeRelativeMotionEvent(d(), dx, dy, CurrentTime);
        return flush();
    }

    bool button(int32_t button, int32_t direction) override {
        static constexpr unsigned numbers[] = {1, 2, 3, 8, 9};
        if (button < 0 || button > 4)
            return false;
        return press_button(numbers[button], direction);
    }

    bool wheel(int axis, int notches) override {
        unsigned b = axis == 0 ? (notches > 0 ? 4 : 5) : (notches > 0 ? 7 : 6);
        return press_button(b, 2);
    }

    bool key_vk(uint16_t vk, int32_t direction) override {
        KeySym ks = vk_to_keysym(vk);
        if (ks == NoSymbol)
            return false;
        refresh_map();
        KeyCode kc = keymap_.any(ks);
        if (kc == 0)
            kc = bind(ks);
        return kc != 0 && press_key(kc, direction) && flush();
    }

    bool key_char(uint32_t cp, int32_t direction) override {
        refresh_map();
        KeyCode kc = code_for_char(cp);
        return kc != 0 && press_key(kc, direction) && flush();
    }

    bool text(std::string_view utf8) override {
        refresh_map();
        std::vector<uint32_t> cps;
        utf8::utf8to32(utf8.begin(), utf8.end(), std::back_inserter(cps));
        prebind(cps);
        for (uint32_t cp : cps) {
            KeyCode kc = code_for_char(cp);
            if (kc == 0 || !press_key(kc, 2) || !flush())
                return false;
        }
        return true;
    }

    bool healthy() const override { return !display_dead(d()); }

  private:
    Display* d() const { return dpy_.get(); }

    bool flush() {
        XFlush(d());
        return !display_dead(d());
    }

    // Picks up keyboard map changes other clients made.
    void refresh_map() {
        if (XEventsQueued(d(), QueuedAfterReading) == 0)
            return;
        XEvent ev;
        bool changed = false;
        while (XCheckTypedEvent(d(), MappingNotify, &ev)) {
            XRefreshKeyboardMapping(&ev.xmapping);
            changed = changed || ev.xmapping.request == MappingKeyboard;
        }
        if (changed)
            keymap_.load(d());
    }

    // Binds every character of a text the map lacks before typing it, so the server settles
    // once for the whole text instead of once per character.
    void prebind(const std::vector<uint32_t>& cps) {
        std::vector<KeySym> missing;
        for (uint32_t cp : cps) {
            KeySym ks = codepoint_to_keysym(cp);
            if (keymap_.unshifted(ks) == 0 && !bound(ks) &&
                std::find(missing.begin(), missing.end(), ks) == missing.end())
                missing.push_back(ks);
        }
        if (missing.size() > bindings_.size())
            return; // typed with rebinding as it goes
        for (KeySym ks : missing)
            bind(ks);
    }

    bool bound(KeySym ks) const {
        return std::any_of(bindings_.begin(), bindings_.end(),
                           [ks](const binding& b) { return b.ks == ks; });
    }

    // Waits once after a run of map changes, before the first key that may use them.
    void settle() {
        if (!unsettled_)
            return;
        XSync(d(), False);
        std::this_thread::sleep_for(bind_settle);
        unsettled_ = false;
    }

    KeyCode code_for_char(uint32_t cp) {
        KeySym ks = codepoint_to_keysym(cp);
        if (KeyCode kc = keymap_.unshifted(ks))
            return kc;
        return bind(ks);
    }

    // A spare keycode carrying ks on both levels, so a held Shift changes nothing.
    KeyCode bind(KeySym ks) {
        for (auto& b : bindings_) {
            if (b.ks == ks) {
                b.used = clock::now();
                return b.kc;
            }
        }
        auto lru =
            std::min_element(bindings_.begin(), bindings_.end(),
                             [](const binding& a, const binding& b) { return a.used < b.used; });
        if (lru == bindings_.end())
            return 0;
        if (lru->ks != NoSymbol) {
            auto ready = lru->used + rebind_delay;
            if (clock::now() < ready)
                std::this_thread::sleep_until(ready);
        }
        KeySym syms[2] = {ks, ks};
        XChangeKeyboardMapping(d(), lru->kc, 2, syms, 1);
        // Key events reach the server's devices on another path than the map change; a key
        // sent at once may be looked up in the old map (measured: most such characters lost).
        unsettled_ = true;
        lru->ks = ks;
        lru->used = clock::now();
        return lru->kc;
    }

    bool press_key(KeyCode kc, int32_t direction) {
        settle();
        if (direction == 0 || direction == 2) {
            XTestFakeKeyEvent(d(), kc, True, CurrentTime);
            held_keys_.push_back(kc);
        }
        if (direction == 1 || direction == 2) {
            XTestFakeKeyEvent(d(), kc, False, CurrentTime);
            auto it = std::find(held_keys_.begin(), held_keys_.end(), kc);
            if (it != held_keys_.end())
                held_keys_.erase(it);
        }
        return true;
    }

    bool press_button(unsigned b, int32_t direction) {
        if (static_cast<int>(b) > buttons_)
            return false; // XTest would raise an error for a button the server lacks
        if (direction == 0 || direction == 2) {
            XTestFakeButtonEvent(d(), b, True, CurrentTime);
            held_buttons_.push_back(b);
        }
        if (direction == 1 || direction == 2) {
            XTestFakeButtonEvent(d(), b, False, CurrentTime);
            auto it = std::find(held_buttons_.begin(), held_buttons_.end(), b);
            if (it != held_buttons_.end())
                held_buttons_.erase(it);
        }
        return flush();
    }

    display_ptr dpy_;
    keymap keymap_;
    std::vector<binding> bindings_;
    std::vector<KeyCode> held_keys_;
    std::vector<unsigned> held_buttons_;
    int buttons_ = 0;
    bool unsettled_ = false;
};

} // namespace

std::unique_ptr<input_facility> create_input_facility(std::string& error) {
    display_ptr dpy = open_display();
    if (!dpy) {
        error = "cannot open the X display (is DISPLAY set?)";
        return nullptr;
    }
    int ev = 0;
    int err = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(dpy.get(), &ev, &err, &major, &minor)) {
        error = "the X server has no XTEST extension";
        return nullptr;
    }
    return std::make_unique<x11_input>(std::move(dpy));
}

} // namespace rs::x11

namespace rs {
std::unique_ptr<input_facility> create_input_facility(std::string& error) {
    return x11::create_input_facility(error);
}
} // namespace rs

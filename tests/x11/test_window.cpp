#include "test_window.h"

#include "xvfb.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>

namespace lumtest {

using namespace std::chrono;

test_window::test_window() {
    xvfb_display();
    thread_ = std::thread([this] { run(); });
    wait([this] { return ready_.load(); });
}

test_window::~test_window() {
    stop_ = true;
    thread_.join();
}

void test_window::run() {
    dpy_ = XOpenDisplay(nullptr);
    int screen = DefaultScreen(dpy_);
    win_ = XCreateSimpleWindow(dpy_, RootWindow(dpy_, screen), 0, 0, 1280, 800, 0, 0, 0);
    XSelectInput(dpy_, win_,
                 KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                     ExposureMask);
    XMapRaised(dpy_, win_);
    XSync(dpy_, False);
    // Without a window manager, focus must be given by hand once the window is viewable.
    for (int i = 0; i < 100; ++i) {
        XWindowAttributes a;
        XGetWindowAttributes(dpy_, win_, &a);
        if (a.map_state == IsViewable)
            break;
        std::this_thread::sleep_for(milliseconds(5));
    }
    XSetInputFocus(dpy_, win_, RevertToParent, CurrentTime);
    XSync(dpy_, False);
    ready_ = true;
    while (!stop_) {
        while (XPending(dpy_) > 0) {
            XEvent ev;
            XNextEvent(dpy_, &ev);
            if (ev.type == MappingNotify) {
                XRefreshKeyboardMapping(&ev.xmapping);
                continue;
            }
            if (ev.type == KeyPress || ev.type == KeyRelease) {
                on_key(ev.xkey);
                continue;
            }
            if (ev.type == ButtonPress || ev.type == ButtonRelease) {
                std::lock_guard g(lock_);
                buttons_.push_back({ev.type == ButtonPress, ev.xbutton.button});
            }
        }
        pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
        poll(&p, 1, 10);
    }
    XCloseDisplay(dpy_);
}

// The text a keysym types, for the keysyms the backend sends (no input method involved).
static std::string keysym_text(KeySym ks) {
    uint32_t cp = 0;
    if ((ks >= 0x20 && ks <= 0x7E) || (ks >= 0xA0 && ks <= 0xFF))
        cp = static_cast<uint32_t>(ks);
    else if ((ks & 0xFF000000) == 0x01000000)
        cp = static_cast<uint32_t>(ks & 0x00FFFFFF);
    else if (ks == XK_Tab)
        cp = '\t';
    else if (ks == XK_Return)
        cp = '\r';
    std::string out;
    if (cp == 0)
        return out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

void test_window::on_key(XKeyEvent& ev) {
    KeySym ks = XLookupKeysym(&ev, 0);
    std::string typed_text;
    if (ev.type == KeyPress) {
        char buf[64] = {};
        KeySym typed = NoSymbol;
        XLookupString(&ev, buf, sizeof buf - 1, &typed, nullptr);
        typed_text = keysym_text(typed);
    }
    int n = static_cast<int>(typed_text.size());
    const char* buf = typed_text.c_str();
    std::string copy;
    {
        std::lock_guard g(lock_);
        keys_.push_back({ev.type == KeyPress, ks});
        bool control = (ev.state & ControlMask) != 0;
        if (ev.type == KeyPress && control && ks == XK_c)
            copy = copy_text_;
        else if (ev.type == KeyPress && !control && n > 0)
            text_.append(buf, static_cast<size_t>(n));
    }
    if (!copy.empty()) {
        // The window answers Ctrl+C like an editor: its text goes on the clipboard.
        std::string file = "/tmp/lum_test_copy_" + std::to_string(getpid());
        FILE* f = std::fopen(file.c_str(), "w");
        std::fputs(copy.c_str(), f);
        std::fclose(f);
        std::string cmd = "xclip -selection clipboard -i '" + file + "' >/dev/null 2>&1";
        std::thread([cmd] { std::system(cmd.c_str()); }).detach();
    }
}

bool test_window::wait(const std::function<bool()>& pred, milliseconds timeout) {
    auto deadline = steady_clock::now() + timeout;
    for (;;) {
        if (pred())
            return true;
        if (steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(milliseconds(5));
    }
}

bool test_window::wait_text(const std::string& t, milliseconds timeout) {
    return wait([&] { return text() == t; }, timeout);
}

std::string test_window::text() {
    std::lock_guard g(lock_);
    return text_;
}

std::vector<x_record> test_window::keys() {
    std::lock_guard g(lock_);
    return keys_;
}

std::vector<x_record> test_window::buttons() {
    std::lock_guard g(lock_);
    return buttons_;
}

void test_window::clear() {
    std::lock_guard g(lock_);
    text_.clear();
    keys_.clear();
    buttons_.clear();
}

void test_window::set_copy_text(const std::string& t) {
    std::lock_guard g(lock_);
    copy_text_ = t;
}

namespace {
struct pointer_state {
    int x = 0, y = 0;
    unsigned mask = 0;
};

pointer_state query_pointer() {
    Display* d = XOpenDisplay(nullptr);
    Window root, child;
    int wx = 0, wy = 0;
    pointer_state p;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &p.x, &p.y, &wx, &wy, &p.mask);
    XCloseDisplay(d);
    return p;
}
} // namespace

std::pair<int, int> test_window::pointer() {
    pointer_state p = query_pointer();
    return {p.x, p.y};
}

unsigned test_window::button_mask() {
    return query_pointer().mask;
}

bool test_window::key_down(unsigned long keysym) {
    Display* d = XOpenDisplay(nullptr);
    char keys[32];
    XQueryKeymap(d, keys);
    KeyCode kc = XKeysymToKeycode(d, keysym);
    XCloseDisplay(d);
    return kc != 0 && (keys[kc / 8] & (1 << (kc % 8))) != 0;
}

} // namespace lumtest

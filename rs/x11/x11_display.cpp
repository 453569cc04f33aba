// Xlib ends the process on protocol and connection errors by default; a bad button number
// or a vanished X server must instead fail the call and let the next call start afresh.
#include "x11_display.h"

#include "log.h"

#include <mutex>
#include <set>

namespace rs::x11 {
namespace {

std::mutex g_dead_lock;
std::set<Display*> g_dead;

int on_error(Display*, XErrorEvent* e) {
    RS_LOG_ERROR("rs::x11", "X protocol error %d (request %d.%d)", e->error_code, e->request_code,
                 e->minor_code);
    return 0;
}

int on_io_error(Display*) {
    return 0;
}

// Called instead of exit(): remember the connection as broken.
void on_io_exit(Display* d, void*) {
    std::lock_guard g(g_dead_lock);
    g_dead.insert(d);
}

} // namespace

void display_deleter::operator()(Display* d) const {
    bool dead = false;
    {
        std::lock_guard g(g_dead_lock);
        dead = g_dead.erase(d) > 0;
    }
    if (!dead)
        XCloseDisplay(d);
}

display_ptr open_display() {
    static std::once_flag once;
    std::call_once(once, [] {
        XSetErrorHandler(on_error);
        XSetIOErrorHandler(on_io_error);
    });
    Display* d = XOpenDisplay(nullptr);
    if (d != nullptr)
        XSetIOErrorExitHandler(d, on_io_exit, nullptr);
    return display_ptr(d);
}

bool display_dead(Display* d) {
    std::lock_guard g(g_dead_lock);
    return g_dead.count(d) > 0;
}

} // namespace rs::x11

// One owner for an X display connection, and error handlers that keep the process alive.
#pragma once

#include <X11/Xlib.h>
#include <memory>

namespace rs::x11 {

struct display_deleter {
    void operator()(Display* d) const;
};
using display_ptr = std::unique_ptr<Display, display_deleter>;

// Opens the default display with the backend's error handlers installed; null on failure.
display_ptr open_display();
// True when the connection broke; the instance holding it must be dropped.
bool display_dead(Display* d);

} // namespace rs::x11

// A private Xvfb for the test process, started once and stopped at exit.
#pragma once

#include <string>

namespace lumtest {

// Starts Xvfb on a free display and points DISPLAY at it; the display name.
const std::string& xvfb_display();

} // namespace lumtest

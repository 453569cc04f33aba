// A small X window with its own connection and thread that records what it receives.
#pragma once

#include <X11/Xlib.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumtest {

struct x_record {
    bool press;
    unsigned long value; // keysym for keys, button number for buttons
};

class test_window {
  public:
    test_window();
    ~test_window();

    // Waits until pred holds (it may call the accessors below).
    bool wait(const std::function<bool()>& pred,
              std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    bool wait_text(const std::string& text,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    std::string text();
    std::vector<x_record> keys();
    std::vector<x_record> buttons();
    void clear();
    // The text it puts on the clipboard when it gets Ctrl+C.
    void set_copy_text(const std::string& t);
    // Pointer position on the screen.
    std::pair<int, int> pointer();
    // Whether a key (by keysym) or button is held down now, by the server's state.
    bool key_down(unsigned long keysym);
    unsigned button_mask();

  private:
    void run();
    void on_key(XKeyEvent& ev);

    Display* dpy_ = nullptr;
    Window win_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex lock_;
    std::string text_;
    std::vector<x_record> keys_;
    std::vector<x_record> buttons_;
    std::string copy_text_;
    std::atomic<bool> ready_{false};
};

} // namespace lumtest

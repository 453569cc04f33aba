// Forwards pointer and key actions to the backend.
#include "input/facade.h"

#include "lum_logger.h"
#include "rs.h"

#include <chrono>
#include <thread>

namespace {
void real_sleep(unsigned ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
input_sleep_fn g_sleep = real_sleep;
} // namespace

void input_set_sleep(input_sleep_fn fn) {
    g_sleep = fn != nullptr ? fn : real_sleep;
}

void input_sleep_ms(unsigned ms) {
    g_sleep(ms);
}

int input_mouse_move(int32_t dx, int32_t dy) {
    return move_mouse(dx, dy, RS_REL);
}

int input_mouse_button(int32_t button, int32_t direction) {
    return mouse_button(button, direction);
}

int input_mouse_scroll(int32_t amount, int32_t direction) {
    if (static_cast<uint32_t>(direction) > 3) {
        LUM_ERROR("input_mouse_scroll: invalid direction %d", direction);
        return -3;
    }
    for (int32_t step = 1; step <= amount; ++step) {
        int rc = mouse_button(direction + RS_SCROLL_UP, RS_CLICK);
        if (rc != 0) {
            LUM_ERROR("input_mouse_scroll failed at step %d/%d: %d", step, amount, rc);
            return rc;
        }
    }
    return 0;
}

int input_key_action(uint32_t key, int32_t direction) {
    return key_action(static_cast<int32_t>(key), direction);
}

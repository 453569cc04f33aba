// The thin layer between the handlers and the input backend.
#pragma once

#include <cstdint>

int input_mouse_move(int32_t dx, int32_t dy);
int input_mouse_button(int32_t button, int32_t direction);
// Turns the wheel amount notches in direction 0 up, 1 down, 2 left, 3 right; -3 otherwise.
int input_mouse_scroll(int32_t amount, int32_t direction);
int input_key_action(uint32_t key, int32_t direction);

// Pause between the steps of a chord; tests replace it to run without waiting.
using input_sleep_fn = void (*)(unsigned ms);
void input_set_sleep(input_sleep_fn fn);
void input_sleep_ms(unsigned ms);

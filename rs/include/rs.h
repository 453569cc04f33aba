/**
 * @file rs.h
 * The input backend: synthetic pointer, button, wheel and key input and the clipboard text,
 * behind a flat C interface. Every function is synchronous and returns once the input has
 * been handed to the system. Each calling thread has its own input instance and clipboard
 * handle, created on first use.
 */
#ifndef RS_H
#define RS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define RS_API __attribute__((visibility("default")))
#else
#define RS_API
#endif

/** What to do with a key or button. */
enum CDirection { RS_PRESS = 0, RS_RELEASE = 1, RS_CLICK = 2 };

/** Mouse buttons and wheel notches. */
enum CButton {
    RS_LEFT = 0,
    RS_MIDDLE = 1,
    RS_RIGHT = 2,
    RS_BACK = 3,
    RS_FORWARD = 4,
    RS_SCROLL_UP = 5,
    RS_SCROLL_DOWN = 6,
    RS_SCROLL_LEFT = 7,
    RS_SCROLL_RIGHT = 8
};

/** How move_mouse reads its coordinates. */
enum CCoordinate { RS_ABS = 0, RS_REL = 1 };

/** Status codes. */
#define RS_OK 0
#define RS_ERR_INPUT (-1)     /**< the input facility failed, or no instance on this thread */
#define RS_ERR_CLIPBOARD (-2) /**< the clipboard could not store the text */
#define RS_ERR_REJECTED (-3)  /**< rejected before any input: bad argument or unavailable key */

/** Moves the pointer to (x, y) (Abs) or by (x, y) pixels (Rel). */
RS_API int32_t move_mouse(int32_t x, int32_t y, int32_t coordinate);
/** Presses, releases or clicks a button; a wheel code turns the wheel one notch. */
RS_API int32_t mouse_button(int32_t button, int32_t direction);
/** Presses, releases or clicks a named key (a CKey value, 0 to 287). */
RS_API int32_t key_action(int32_t key, int32_t direction);
/** Acts like key_unicode_action on the low byte of code; 128 and above are rejected. */
RS_API int32_t key_action_with_code(int32_t code, int32_t direction);
/** Presses, releases or clicks the key of a Windows virtual-key code. */
RS_API int32_t key_action_with_platform_code(int32_t code, int32_t direction);
/** Space, digits and letters (either case, no Shift) only; -3 for every failure. */
RS_API int32_t key_ascii_action(int32_t character, int32_t direction);
/** Types one Unicode character; surrogates and values above 0x10FFFF are rejected. */
RS_API int32_t key_unicode_action(uint32_t code_point, int32_t direction);
/** Types a whole UTF-8 text. */
RS_API int32_t enter_text(const char* text);
/** The clipboard's text as a new string (give it back to free_string), or null. */
RS_API char* clipboard_get(void);
/** Stores a UTF-8 text as the clipboard's text. */
RS_API int32_t clipboard_set(const char* text);
/** A number that changes whenever the clipboard gets a new owner or content. */
RS_API uint64_t clipboard_sequence(void);
/** Waits up to timeout_ms for the clipboard sequence to move past since; 0 when it did, -1 not. */
RS_API int32_t clipboard_wait_change(uint64_t since, uint32_t timeout_ms);
/** Releases a string returned by clipboard_get; null is ignored. */
RS_API void free_string(char* text);
/** Sets up the backend's own logging once per process. */
RS_API void init_logger(void);

#ifdef __cplusplus
}
#endif

#endif

// Motion throttle: 4 ms for small pending motion, 8 ms for larger.
#include "lum_mouse_throttle.h"

#include "lum_logger.h"

#include <cstdlib>
#include <ctime>

// One state for the whole process, shared by every caller of collect, flush and reset.
lum_mouse_throttle g_mouse_throttle;

namespace {

lum_mono_time system_clock() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return {static_cast<int64_t>(ts.tv_sec), static_cast<int32_t>(ts.tv_nsec)};
}

// Swapped by lum_mouse_throttle_set_clock. Every time read in this file goes through it.
lum_mono_clock_fn g_clock = system_clock;

// Wrapping 32-bit addition, as the sums of a stream of deltas may overflow.
int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Hands out the whole sum and restarts the waiting window from now.
void emit(int32_t* out_dx, int32_t* out_dy, lum_mono_time now) {
    *out_dx = g_mouse_throttle.pending_dx;
    *out_dy = g_mouse_throttle.pending_dy;
    g_mouse_throttle.pending_dx = 0;
    g_mouse_throttle.pending_dy = 0;
    g_mouse_throttle.has_last = true;
    g_mouse_throttle.last_emit = now;
}

} // namespace

void lum_mouse_throttle_set_clock(lum_mono_clock_fn clock) {
    g_clock = clock != nullptr ? clock : system_clock;
}

bool lum_mouse_throttle_collect(int32_t dx, int32_t dy, int32_t* out_dx, int32_t* out_dy) {
    if (out_dx == nullptr || out_dy == nullptr)
        return false;
    auto& t = g_mouse_throttle;
    t.pending_dx = wrap_add(t.pending_dx, dx);
    t.pending_dy = wrap_add(t.pending_dy, dy);
    const lum_mono_time now = g_clock();
    // Right after a reset there is no last emit, so the first motion is sent at once.
    if (t.has_last) {
        // Manhattan size of the pending motion. Pending (2,1) gives 3, over 2, so an 8 ms window
        // applies; (1,1) gives 2, so 4 ms.
        const int64_t distance = std::llabs(static_cast<int64_t>(t.pending_dx)) +
                                 std::llabs(static_cast<int64_t>(t.pending_dy));
        const double threshold = distance > 2 ? 8.0 : 4.0;
        // The nanosecond difference goes negative across a second boundary, and adding it still
        // gives the right total. From 1.999 s to 2.001 s: 1000 + (-998) = 2 ms.
        const auto ndiff = static_cast<int32_t>(now.nsec - t.last_emit.nsec);
        const double elapsed = static_cast<double>(now.sec - t.last_emit.sec) * 1000.0 +
                               static_cast<double>(ndiff) / 1000000.0;
        LUM_TRACE("[throttle] distance=%d, threshold=%.1fms, elapsed=%.1fms",
                  static_cast<int>(distance), threshold, elapsed);
        if (elapsed < threshold)
            return false;
    }
    // When deltas cancel out, nothing is sent, but the window still restarts from now.
    if (t.pending_dx == 0 && t.pending_dy == 0) {
        t.has_last = true;
        t.last_emit = now;
        return false;
    }
    emit(out_dx, out_dy, now);
    return true;
}

bool lum_mouse_throttle_flush(int32_t* out_dx, int32_t* out_dy) {
    if (out_dx == nullptr || out_dy == nullptr)
        return false;
    if (g_mouse_throttle.pending_dx == 0 && g_mouse_throttle.pending_dy == 0)
        return false;
    // Flush ignores the window and sends whatever is pending.
    emit(out_dx, out_dy, g_clock());
    return true;
}

// last_emit is left as is. has_last false is enough to make the next collect send without waiting.
void lum_mouse_throttle_reset() {
    g_mouse_throttle.has_last = false;
    g_mouse_throttle.pending_dx = 0;
    g_mouse_throttle.pending_dy = 0;
}

// Pointer motion (v2 and v3 pipelines), buttons and wheel.
#include "input/facade.h"
#include "lum_logger.h"
#include "lum_mouse_throttle.h"
#include "lum_server.h"
#include "lum_server_handler.h"
#include "rs.h"

namespace {

// The buffer size passed to the filter as the most steps it may write for one motion.
constexpr size_t step_capacity = 128;

// Rounds to the nearest integer, halves away from zero.
int32_t round_half_away(double v) {
    // The cast truncates toward zero after adding or subtracting 0.5. So 2.5 gives 3, -2.5 gives
    // -3 and 1.49 gives 1.
    return static_cast<int32_t>(v >= 0 ? v + 0.5 : v - 0.5);
}

// Runs throttled motion through the client's filter (or as one step) and applies it.
void apply_v2_motion(lum_client* client, int32_t tx, int32_t ty, const char* what) {
    lum_mouse_step steps[step_capacity];
    size_t count = 0;
    // Without a filter, the whole throttled delta is applied as a single step.
    if (client->mouse_filter) {
        lum_mouse_filter_process(client->mouse_filter.get(), tx, ty, steps, step_capacity, &count);
    } else {
        steps[0] = {tx, ty};
        count = 1;
    }
    for (size_t i = 0; i < count; ++i) {
        // Zero steps make no input call. A failing step is logged with its position, for example
        // "step 2/5", and the remaining steps still run.
        if (steps[i].dx == 0 && steps[i].dy == 0)
            continue;
        int rc = input_mouse_move(steps[i].dx, steps[i].dy);
        if (rc != 0)
            LUM_ERROR("Failed to move mouse (%s%zu/%zu): %d", what, i + 1, count, rc);
    }
}

// The v3 path skips the throttle and step filter. Fractional deltas build up on the client's
// filter, and only whole pixels are emitted.
void move_v3(lum_client* client, int32_t rx, int32_t ry, double fx, double fy) {
    LUM_TRACE("[handler v3] Received: raw=(%d,%d) -> float=(%.3f,%.3f)", rx, ry, fx, fy);
    lum_mouse_filter* f = client->mouse_filter.get();
    if (f == nullptr) {
        LUM_ERROR("Client mouse_filter not initialized");
        return;
    }
    // The sum is formed in double and stored back as float. For example, accumulating 0.6 twice
    // gives 1.2.
    f->accum_x = static_cast<float>(static_cast<double>(f->accum_x) + fx);
    f->accum_y = static_cast<float>(static_cast<double>(f->accum_y) + fy);
    // lum_mouse_filter_take_whole yields the whole pixels to emit. The accumulators are then
    // logged as the sub-pixel fraction kept for the next event.
    int32_t ox = lum_mouse_filter_take_whole(f->accum_x);
    int32_t oy = lum_mouse_filter_take_whole(f->accum_y);
    LUM_TRACE("[handler v3] Subpixel: frac=(%.3f,%.3f) output=(%d,%d)",
              static_cast<double>(f->accum_x), static_cast<double>(f->accum_y), ox, oy);
    // Motion under one pixel on both axes makes no input call.
    if (ox == 0 && oy == 0)
        return;
    int rc = input_mouse_move(ox, oy);
    if (rc != 0)
        LUM_ERROR("Failed to move mouse: (%d,%d) error=%d", ox, oy, rc);
}

void move_v2(lum_client* client, int32_t rx, int32_t ry, double fx, double fy) {
    // v2 rounds each event to whole pixels before throttling, so fractions are not carried. For
    // example, lparam 149 gives 1.49, which becomes 1 pixel.
    int32_t px = round_half_away(fx);
    int32_t py = round_half_away(fy);
    LUM_TRACE("[handler v2] Received: raw=(%d,%d) -> pixels=(%d,%d)", rx, ry, px, py);
    int32_t tx = 0;
    int32_t ty = 0;
    // The throttle returns false while it is still collecting. The rounded motion stays inside it
    // until a later call or a MOUSE_STOP flush emits it.
    if (!lum_mouse_throttle_collect(px, py, &tx, &ty)) {
        LUM_TRACE("[handler v2] Throttled, accumulated but not emitted yet");
        return;
    }
    LUM_TRACE("[handler v2] After throttle: (%d,%d)", tx, ty);
    apply_v2_motion(client, tx, ty, "step ");
}

} // namespace

lum_event_ptr handle_mouse_move(bufferevent* /*connection*/, const lum_event* event) {
    const lum_common_param* p = event != nullptr ? event->param<lum_common_param>() : nullptr;
    if (p == nullptr) {
        LUM_ERROR("Invalid mouse move event or parameters");
        return nullptr;
    }
    if (event->params_size != LUM_COMMON_PARAM_SIZE) {
        LUM_ERROR("Invalid mouse move parameter size");
        return nullptr;
    }
    // The pointer path and the filter state both belong to the client, so an unknown uid drops the
    // motion.
    lum_client* client = lum_client_find_by_uid(&svr_context.clients, event->uid);
    if (client == nullptr) {
        LUM_WARN("Mouse move: client not found for uid=%u, Ignore.", event->uid);
        return nullptr;
    }
    // Wire values are hundredths of a pixel: lparam 250 becomes 2.5.
    double fx = p->lparam / 100.0;
    double fy = p->rparam / 100.0;
    // protocol_version is set when the client is authorized. Any value above 2 takes the
    // accumulating v3 path.
    if (client->protocol_version > 2)
        move_v3(client, p->lparam, p->rparam, fx, fy);
    else
        move_v2(client, p->lparam, p->rparam, fx, fy);
    return nullptr;
}

lum_event_ptr handle_mouse_stop(bufferevent* /*connection*/, const lum_event* event) {
    if (event == nullptr) {
        LUM_ERROR("Invalid mouse stop event");
        return nullptr;
    }
    lum_client* client = lum_client_find_by_uid(&svr_context.clients, event->uid);
    if (client == nullptr) {
        LUM_WARN("Mouse stop: client not found for uid=%u, Ignore.", event->uid);
        return nullptr;
    }
    // For v3, only the accumulated fraction is dropped, since nothing passes through the throttle.
    if (client->protocol_version > 2) {
        LUM_TRACE("[handler v3] Mouse stop, resetting subpixel accumulation");
        lum_mouse_filter_reset_state(client->mouse_filter.get());
        return nullptr;
    }
    LUM_TRACE("[handler v2] Mouse stop, flushing throttle and resetting filter");
    int32_t tx = 0;
    int32_t ty = 0;
    // v2 first emits whatever the throttle held back, then resets the filter and the throttle so
    // the next gesture starts from zero.
    if (lum_mouse_throttle_flush(&tx, &ty)) {
        LUM_TRACE("[handler v2] Flushed throttle: (%d,%d)", tx, ty);
        apply_v2_motion(client, tx, ty, "flush step ");
    }
    lum_mouse_filter_reset_state(client->mouse_filter.get());
    // The throttle calls take no client, so the motion they hold is not kept per client.
    lum_mouse_throttle_reset();
    return nullptr;
}

lum_event_ptr handle_mouse_click(bufferevent* /*connection*/, const lum_event* event) {
    // lparam indexes buttons (0 left, 1 right, 2 middle). rparam indexes directions (0 press, 1
    // release, 2 click, 3 click sent twice).
    static constexpr int32_t buttons[] = {RS_LEFT, RS_RIGHT, RS_MIDDLE};
    static constexpr int32_t directions[] = {RS_PRESS, RS_RELEASE, RS_CLICK, RS_CLICK};
    const lum_common_param* p = event != nullptr ? event->param<lum_common_param>() : nullptr;
    if (p == nullptr) {
        LUM_ERROR("Invalid mouse click event or parameters");
        return nullptr;
    }
    if (event->params_size != LUM_COMMON_PARAM_SIZE) {
        LUM_ERROR("Invalid mouse click parameter size");
        return nullptr;
    }
    // The unsigned casts make negative indexes fail the range checks, so both table lookups stay
    // in bounds.
    if (static_cast<uint32_t>(p->lparam) > 2) {
        LUM_ERROR("Invalid mouse button (LUM): %d", p->lparam);
        return nullptr;
    }
    if (static_cast<uint32_t>(p->rparam) > 3) {
        LUM_ERROR("Invalid click op (LUM): %d", p->rparam);
        return nullptr;
    }
    int32_t btn = buttons[p->lparam];
    int32_t dir = directions[p->rparam];
    bool twice = p->rparam == 3;
    LUM_TRACE("Mouse click mapped {btn=%d, dir=%d} from {lparam=%d, rparam=%d}", btn, dir,
              p->lparam, p->rparam);
    int rc = input_mouse_button(btn, dir);
    // The second click of a double click is sent only when the first succeeded.
    if (rc == 0 && twice)
        rc = input_mouse_button(btn, dir);
    if (rc != 0) {
        LUM_ERROR("Mouse button event failed (dir=%d, double=%d): error %d", dir, twice ? 1 : 0,
                  rc);
        return nullptr;
    }
    // For click and double click, the direction recorded is RS_CLICK.
    lum_held_note(lum_client_find_by_uid(&svr_context.clients, event->uid), lum_held_kind::button,
                  static_cast<uint32_t>(btn), dir);
    return nullptr;
}

lum_event_ptr handle_mouse_scroll(bufferevent* /*connection*/, const lum_event* event) {
    static constexpr const char* names[] = {"up", "down", "left", "right"};
    const lum_common_param* p = event != nullptr ? event->param<lum_common_param>() : nullptr;
    if (p == nullptr) {
        LUM_ERROR("Invalid mouse scroll event or parameters");
        return nullptr;
    }
    if (event->params_size != LUM_COMMON_PARAM_SIZE) {
        LUM_ERROR("Invalid mouse scroll parameter size");
        return nullptr;
    }
    int32_t amount = p->lparam;
    // Zero or negative amounts are refused, and anything above 1000 is cut to 1000.
    if (amount <= 0) {
        LUM_ERROR("Mouse wheel invalid amount: %d (must be > 0)", amount);
        return nullptr;
    }
    if (amount > 1000)
        amount = 1000;
    uint32_t dir = static_cast<uint32_t>(p->rparam);
    // The name index is capped at 3 for the log only. The raw rparam still goes to
    // input_mouse_scroll, so 7 is logged as "right" but passed on unchanged.
    LUM_TRACE("Mouse wheel amount=%d, direction=%s", amount, names[dir <= 3 ? dir : 3]);
    int rc = input_mouse_scroll(amount, p->rparam);
    if (rc != 0)
        LUM_ERROR("Mouse scroll failed: error %d", rc);
    return nullptr;
}

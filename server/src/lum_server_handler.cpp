// The dispatcher: authorization gate, sequence rule, and the type-to-handler table.
#include "lum_server_handler.h"

#include "lum_logger.h"

#include <new>

namespace {

// One row of the dispatch table; admit reads sequence_check and process_server_event reads trace.
struct handler_entry {
    uint32_t type;
    lum_handler handler;
    bool sequence_check; // also gates: only authorized clients get through
    bool trace;
};

// Rows with sequence_check false (DISCOVER, AUTHORIZE, HEARTBEAT) run for any sender, even with no
// client, which is how datagrams reach them; HEARTBEAT is the only row left untraced.
constexpr handler_entry handler_table[] = {
    {MOUSE_MOVE, handle_mouse_move, true, true},
    {MOUSE_CLICK, handle_mouse_click, true, true},
    {MOUSE_SCROLL, handle_mouse_scroll, true, true},
    {KEYBOARD, handle_keyboard, true, true},
    {INPUT_TEXT, handle_input_text, true, true},
    {INPUT_GET, handle_input_get, true, true},
    {DISCOVER, handle_discover, false, true},
    {MOUSE_STOP, handle_mouse_stop, true, true},
    {CONTROL, handle_control, true, true},
    {AUTHORIZE, handle_authorize, false, true},
    {HEARTBEAT, handle_heartbeat, false, false},
    {SESSION_OPTION, handle_session_option, true, true},
};

// A linear scan, so a type listed twice always resolves to its first row; an unlisted type yields
// null and the caller logs it as unknown.
const handler_entry* find_entry(uint32_t type) {
    for (const auto& e : handler_table) {
        if (e.type == type)
            return &e;
    }
    return nullptr;
}

// The gate and the sequence rule; true when the handler may run.
bool admit(const handler_entry& entry, const lum_event& ev, lum_client* client) {
    if (!entry.sequence_check)
        return true;
    // A missing client or a zero protocol_version means the handshake has not happened, so the
    // event is dropped.
    if (client == nullptr || client->protocol_version == 0)
        return false;
    // Responses and other non-request kinds pass without reading or moving last_index.
    if (ev.kind != REQUEST)
        return true;
    // Request indexes must strictly grow: with last_index 5, index 5 or 4 is dropped, while index
    // 6 passes and becomes the new last_index.
    if (client->last_index >= ev.index) {
        LUM_TRACE("Discarding old command with index %d (current index: %d)",
                  static_cast<int>(ev.index), static_cast<int>(client->last_index));
        return false;
    }
    client->last_index = ev.index;
    return true;
}

// Chooses the variant alternative a reply of each type carries; for other types a size equal to
// LUM_COMMON_PARAM_SIZE gets a common record and any other size leaves the params empty.
lum_event_params zero_params(uint32_t type, size_t size) {
    switch (type) {
    case INPUT_TEXT:
    case INPUT_GET:
        return lum_text_param{};
    case DISCOVER:
        return lum_discover_response_param{};
    case AUTHORIZE:
        return lum_authorize_response_param{};
    case KEYBOARD:
        return lum_keyboard_param{};
    case SESSION_OPTION:
        return lum_session_option_param{};
    default:
        return size == LUM_COMMON_PARAM_SIZE ? lum_event_params{lum_common_param{}}
                                             : lum_event_params{std::monostate{}};
    }
}

} // namespace

lum_event_ptr process_server_event(bufferevent* connection, const lum_event* event,
                                   lum_client* client) {
    if (event == nullptr)
        return nullptr;
    const handler_entry* entry = find_entry(event->type);
    if (entry == nullptr) {
        LUM_ERROR("Unknown event type: %d", static_cast<int>(event->type));
        return nullptr;
    }
    // A refused or stale event gets no reply at all, not an error response.
    if (!admit(*entry, *event, client))
        return nullptr;
    if (entry->trace)
        LUM_TRACE("Processing event type: %d, index: %d", static_cast<int>(event->type),
                  static_cast<int>(event->index));
    return entry->handler(connection, event);
}

lum_event_ptr assign_response(const lum_event* request, size_t params_size) {
    lum_event_ptr reply;
    // Allocation failure is turned into a null reply, so callers see the same result as a handler
    // with nothing to send.
    try {
        reply = std::make_unique<lum_event>();
    } catch (const std::bad_alloc&) {
        LUM_ERROR("Failed to allocate response event");
        return nullptr;
    }
    reply->type = request->type;
    reply->index = request->index;
    reply->uid = request->uid;
    reply->kind = RESPONSE;
    // With a size of 0 the reply keeps default-constructed params and params_size.
    if (params_size == 0)
        return reply;
    reply->params = zero_params(request->type, params_size);
    reply->params_size = params_size;
    return reply;
}

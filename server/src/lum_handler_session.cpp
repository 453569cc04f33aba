// Session handshake and upkeep: AUTHORIZE, HEARTBEAT, DISCOVER, SESSION_OPTION.
#include "lum_authorize.h"
#include "lum_logger.h"
#include "lum_server.h"
#include "lum_server_handler.h"
#include "lum_utils.h"

#include <sys/socket.h>

namespace {

// Zeroes the ids and ports, empties macs and sets the scale to 1.0. authorized, reserved and
// version as set by the caller are left as they are.
void fill_refusal(lum_authorize_response_param& p) {
    p.authorized = false;
    p.uid = 0;
    p.session_port = 0;
    p.command_port = 0;
    p.macs.clear();
    p.display_scale = 1.0f;
}

// Binds the accepted request to the session's client and fills the reply; false when no
// client owns the connection.
bool accept_session(bufferevent* connection, lum_authorize_response_param& p, uint32_t version) {
    // The client is found by the connection's socket, not by the uid the event claims.
    evutil_socket_t fd = bufferevent_getfd(connection);
    lum_client* client = lum_client_find_by_fd(&svr_context.clients, fd);
    if (client == nullptr) {
        LUM_ERROR("Authorize failed: no client bound to fd=%d, closing connection", fd);
        // The connection's own close path frees it once libevent reports the shutdown.
        shutdown(fd, SHUT_RDWR);
        return false;
    }
    p.uid = client->uid;
    // The stored version selects the v2 or v3 pointer path for later MOUSE_MOVE and MOUSE_STOP
    // events.
    client->protocol_version = version;
    LUM_INFO("Client %u authorized with protocol version %u", client->uid, version);
    // The addresses hold ports in network order; the reply carries them in host order.
    p.session_port = ntohs(svr_context.session_addr.sin_port);
    p.command_port = ntohs(svr_context.command_addr.sin_port);
    // An empty string is sent when no MAC list is known.
    p.macs = svr_context.macs.value_or("");
    p.display_scale = lum_primary_scale();
    if (client->mouse_filter)
        lum_mouse_filter_set_algorithms_enabled(client->mouse_filter.get(), true);
    return true;
}

} // namespace

lum_event_ptr handle_authorize(bufferevent* connection, const lum_event* event) {
    const lum_authorize_param* req =
        event != nullptr ? event->param<lum_authorize_param>() : nullptr;
    if (req == nullptr) {
        LUM_ERROR("Invalid authorize event or parameters");
        return nullptr;
    }
    lum_event_ptr reply = assign_response(event, LUM_AUTHORIZE_RESPONSE_PARAM_SIZE);
    if (!reply) {
        LUM_ERROR("Failed to allocate response event");
        return nullptr;
    }
    auto& p = *reply->param<lum_authorize_response_param>();
    // The requested version is echoed back whether or not authorization succeeds.
    bool accepted = authorize(req);
    p.authorized = accepted;
    // reserved is 1 on every reply path, refusals included.
    p.reserved = 1;
    p.version = req->version;
    // A null connection means the event arrived as a datagram.
    if (accepted && connection == nullptr) {
        // A datagram has no session to bind: only the session connection can authorize.
        LUM_WARN("Authorization refused for uid=%u: it needs the session connection, not the "
                 "command socket",
                 event->uid);
        fill_refusal(p);
        return reply;
    }
    if (!accepted) {
        LUM_ERROR("Authorization failed: %s", get_authorize_error());
        fill_refusal(p);
        return reply;
    }
    // A missing client yields no reply, unlike a refusal, which is still answered.
    if (!accept_session(connection, p, req->version))
        return nullptr;
    return reply;
}

lum_event_ptr handle_heartbeat(bufferevent* /*connection*/, const lum_event* event) {
    if (event == nullptr) {
        LUM_ERROR("Invalid heartbeat event");
        return nullptr;
    }
    // The heartbeat is answered with an empty response echoing the request's identifiers.
    lum_event_ptr reply = assign_response(event, 0);
    if (!reply)
        LUM_ERROR("Failed to allocate response event");
    return reply;
}

lum_event_ptr handle_discover(bufferevent* /*connection*/, const lum_event* event) {
    const lum_discover_param* req = event != nullptr ? event->param<lum_discover_param>() : nullptr;
    // A missing record or a wrong magic is dropped silently, with no reply and no log.
    if (req == nullptr || req->magic != LUM_DISCOVER_MAGIC)
        return nullptr;
    lum_event_ptr reply = assign_response(event, LUM_DISCOVER_RESPONSE_PARAM_SIZE);
    if (!reply)
        return nullptr;
    auto& p = *reply->param<lum_discover_response_param>();
    p.magic = LUM_DISCOVER_MAGIC;
    // Advertises the session port, so a probing client learns where to connect.
    p.port = ntohs(svr_context.session_addr.sin_port);
    p.reserved = 0;
    return reply;
}

lum_event_ptr handle_session_option(bufferevent* /*connection*/, const lum_event* event) {
    const lum_session_option_param* opt =
        event != nullptr ? event->param<lum_session_option_param>() : nullptr;
    if (opt == nullptr) {
        LUM_WARN("SESSION_OPTION event missing parameters");
        return nullptr;
    }
    lum_client* client = lum_client_find_by_uid(&svr_context.clients, event->uid);
    if (client == nullptr) {
        LUM_WARN("SESSION_OPTION: client not found for uid=%u", event->uid);
        return nullptr;
    }
    // Without a filter the option is ignored with no log.
    if (!client->mouse_filter)
        return nullptr;
    float scale = opt->pointer_scale;
    // Zero or negative scales fall back to 1.0: -2 becomes 1.0, while 0.5 is kept.
    if (scale <= 0.0f)
        scale = 1.0f; // a NaN compares false and passes on
    lum_mouse_filter_set_pointer_scale(client->mouse_filter.get(), scale);
    LUM_DEBUG("SESSION_OPTION set pointer_scale=%.3f for client %u", static_cast<double>(scale),
              client->uid);
    return nullptr;
}

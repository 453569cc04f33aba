// Session server: accept, read frames, dispatch, write replies.
#include "lum_server_session.h"

#include "lum_frame.h"
#include "lum_held_input.h"
#include "lum_logger.h"
#include "lum_server.h"
#include "lum_server_handler.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <vector>

namespace {

// Encodes a reply and queues it on the connection.
void send_reply(evbuffer* out, const lum_event* reply) {
    thread_local std::vector<uint8_t> bytes;
    if (lum_serialize_event(reply, bytes) > 0)
        evbuffer_add(out, bytes.data(), bytes.size());
}

// Handles one complete frame at the front of the input.
void handle_frame(bufferevent* bev, lum_client* client, const lum_package_size& sizes) {
    evbuffer* in = bufferevent_get_input(bev);
    size_t frame = static_cast<size_t>(sizes.total_size) + 4;
    const uint8_t* data = evbuffer_pullup(in, static_cast<ev_ssize_t>(frame));
    lum_event ev;
    int rc = lum_parse_event_bytes(data + 8, sizes, &ev);
    // A frame whose header does not decode is skipped whole; the stream goes on.
    evbuffer_drain(in, frame);
    if (rc != 0)
        return;
    lum_event_ptr reply = process_server_event(bev, &ev, client);
    if (reply && client->state == ACTIVE)
        send_reply(bufferevent_get_output(bev), reply.get());
    lum_free_event(reply);
    lum_free_event_param(&ev);
}

// Stops reading while the peer leaves its replies unread, so one connection cannot make the
// server buffer without bound; the write callback resumes.
bool output_backlogged(bufferevent* bev) {
    if (evbuffer_get_length(bufferevent_get_output(bev)) <= LUM_MAX_FRAME)
        return false;
    bufferevent_disable(bev, EV_READ);
    return true;
}

void process_input(bufferevent* bev, lum_client* client) {
    lum_client_ref(client);
    while (client->state == ACTIVE && !output_backlogged(bev)) {
        lum_package_size sizes;
        auto status = lum_frame_check_stream(bufferevent_get_input(bev), &sizes);
        if (status == lum_frame_status::need_more)
            break;
        if (status != lum_frame_status::complete) {
            LUM_DEBUG("Closing connection of client %u: bad frame prefix (total %u, header %u)",
                      client->uid, sizes.total_size, sizes.header_size);
            lum_session_close(client);
            break;
        }
        handle_frame(bev, client, sizes);
    }
    lum_client_unref(&svr_context.clients, client);
}

} // namespace

int run_session_server() {
    evconnlistener* l = evconnlistener_new_bind(
        svr_context.base.get(), accept_cb, nullptr, LEV_OPT_CLOSE_ON_FREE | LEV_OPT_REUSEABLE, -1,
        reinterpret_cast<sockaddr*>(&svr_context.session_addr), sizeof(sockaddr_in));
    if (l == nullptr)
        return -1;
    svr_context.session_listener.reset(l);
    LUM_DEBUG("Session server listening on %s", svr_context.session_text);
    return 0;
}

void accept_cb(evconnlistener* listener, evutil_socket_t fd, sockaddr* /*addr*/, int /*len*/,
               void* /*arg*/) {
    event_base* base = evconnlistener_get_base(listener);
    lum_bufferevent_ptr bev(bufferevent_socket_new(base, fd, BEV_OPT_CLOSE_ON_FREE));
    if (!bev) {
        LUM_DEBUG("Error constructing bufferevent!");
        event_base_loopbreak(base);
        return;
    }
    // Replies are tiny and a phone waits on them.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    bufferevent* raw = bev.get();
    lum_client* client = lum_client_create(&svr_context.clients, fd, std::move(bev));
    if (client == nullptr) {
        LUM_ERROR("Failed to create client");
        return;
    }
    bufferevent_setcb(raw, conn_readcb, conn_writecb, conn_eventcb, client);
    bufferevent_enable(raw, EV_READ | EV_WRITE);
}

void conn_readcb(bufferevent* bev, void* arg) {
    auto* client = static_cast<lum_client*>(arg);
    if (client == nullptr || client->state != ACTIVE)
        return;
    process_input(bev, client);
}

void conn_writecb(bufferevent* bev, void* arg) {
    auto* client = static_cast<lum_client*>(arg);
    if (client == nullptr || client->state != ACTIVE)
        return;
    if ((bufferevent_get_enabled(bev) & EV_READ) != 0)
        return;
    // The peer has read its replies: take up the frames that waited.
    bufferevent_enable(bev, EV_READ);
    process_input(bev, client);
}

void lum_session_close(lum_client* client) {
    if (client == nullptr || client->state != ACTIVE)
        return;
    client->state = CLOSED;
    lum_held_release_all(client);
    client->connection.reset();
    lum_client_unref(&svr_context.clients, client);
}

void conn_eventcb(bufferevent* /*bev*/, short events, void* arg) {
    if ((events & (BEV_EVENT_EOF | BEV_EVENT_ERROR)) == 0)
        return;
    lum_session_close(static_cast<lum_client*>(arg));
    LUM_DEBUG("Connection closed.");
}

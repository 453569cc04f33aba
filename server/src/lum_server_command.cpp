// Command server: datagrams through the same dispatcher as sessions.
#include "lum_server_command.h"

#include "lum_frame.h"
#include "lum_logger.h"
#include "lum_server.h"
#include "lum_server_handler.h"

#include <arpa/inet.h>
#include <cerrno>
#include <sys/socket.h>
#include <vector>

namespace {

constexpr size_t recv_buffer_size = 2048;
// Datagrams handled per wake-up before the loop serves the others again.
constexpr int datagrams_per_wakeup = 64;

// The client a datagram may act for: only from the address its session comes from, so
// nobody else on the network can drive a session by guessing its uid.
lum_client* client_for(uint32_t uid, const sockaddr_in& from) {
    lum_client* c = get_client_by_id(uid);
    if (c == nullptr)
        return nullptr;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (getpeername(static_cast<int>(c->fd), reinterpret_cast<sockaddr*>(&peer), &len) != 0 ||
        peer.sin_family != AF_INET || peer.sin_addr.s_addr != from.sin_addr.s_addr)
        return nullptr;
    return c;
}

void handle_datagram(int fd, const uint8_t* data, size_t len, const sockaddr_in& from) {
    lum_package_size sizes;
    if (!lum_frame_check_datagram(data, len, &sizes))
        return;
    lum_event ev;
    if (lum_parse_event_bytes(data + 8, sizes, &ev) != 0)
        return;
    lum_event_ptr reply = process_server_event(nullptr, &ev, client_for(ev.uid, from));
    if (reply) {
        thread_local std::vector<uint8_t> bytes;
        if (lum_serialize_event(reply.get(), bytes) > 0)
            sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&from),
                   sizeof from);
    }
    lum_free_event(reply);
    lum_free_event_param(&ev);
}

} // namespace

int run_command_server() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    svr_context.command_socket = fd;
    if (fd < 0) {
        LUM_DEBUG("Can not create socket.");
        return 2;
    }
    if (evutil_make_socket_nonblocking(fd) != 0)
        return 3;
    if (bind(fd, reinterpret_cast<sockaddr*>(&svr_context.command_addr), sizeof(sockaddr_in)) !=
        0) {
        LUM_DEBUG("Can't start command server.");
        return 4;
    }
    svr_context.command_event.reset(
        event_new(svr_context.base.get(), fd, EV_READ | EV_PERSIST, udp_readcb, nullptr));
    if (!svr_context.command_event)
        return 5;
    // An endpoint that never receives must not count as started.
    if (event_add(svr_context.command_event.get(), nullptr) != 0) {
        svr_context.command_event.reset();
        return 5;
    }
    LUM_DEBUG("Command server listening on %s", svr_context.command_text);
    return 0;
}

void udp_readcb(evutil_socket_t fd, short /*events*/, void* /*arg*/) {
    uint8_t buf[recv_buffer_size];
    for (int i = 0; i < datagrams_per_wakeup; ++i) {
        sockaddr_in from{};
        socklen_t from_len = sizeof from;
        // MSG_TRUNC reports the real length: Linux would otherwise cut a large datagram
        // silently instead of failing the receive.
        ssize_t n =
            recvfrom(fd, buf, sizeof buf, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &from_len);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n < 0 || static_cast<size_t>(n) > sizeof buf) {
            LUM_DEBUG("Error receiving data.");
            continue;
        }
        handle_datagram(fd, buf, static_cast<size_t>(n), from);
    }
}

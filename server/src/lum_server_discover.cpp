// Discovery responder: a blocking thread that answers probes with the session port.
#include "lum_server_discover.h"

#include "lum_event.h"
#include "lum_frame.h"
#include "lum_logger.h"
#include "lum_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

std::atomic<int> run{1};

namespace {

lum_discover_server svr;
std::thread g_thread;
// Closing a socket does not wake a thread blocked on it under Linux; this descriptor does.
int g_wake_fd = -1;

constexpr size_t recv_buffer_size = 512;

// Answers one datagram when it is a frame whose first parameter is the probe identifier.
void answer(const uint8_t* data, size_t len, const sockaddr_in& from) {
    lum_package_size sizes;
    if (!lum_frame_check_datagram(data, len, &sizes))
        return;
    lum_event probe;
    if (lum_parse_event_bytes(data + 8, sizes, &probe) != 0)
        return;
    // Any record whose first 32-bit value is the identifier counts, whatever the type.
    uint32_t first = 0;
    if (auto* d = probe.param<lum_discover_param>())
        first = d->magic;
    else if (auto* c = probe.param<lum_common_param>())
        first = static_cast<uint32_t>(c->lparam);
    else if (auto* k = probe.param<lum_keyboard_param>())
        first = static_cast<uint32_t>(k->code);
    else if (auto* a = probe.param<lum_authorize_param>())
        first = a->client_type;
    if (!probe.has_params() || first != LUM_DISCOVER_MAGIC)
        return;
    LUM_DEBUG("Discovery accepted.");
    lum_event reply;
    reply.type = DISCOVER;
    reply.kind = RESPONSE;
    uint16_t port = ntohs(svr_context.session_addr.sin_port);
    // Phones expect the port with its two bytes exchanged here.
    reply.params = lum_discover_response_param{
        LUM_DISCOVER_MAGIC, static_cast<uint16_t>((port % 256) * 256 + port / 256), 0};
    reply.params_size = LUM_DISCOVER_RESPONSE_PARAM_SIZE;
    std::vector<uint8_t> bytes;
    if (lum_serialize_event(&reply, bytes) > 0)
        sendto(svr.sock, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&from),
               sizeof from);
}

// Waits for a datagram or the stop; false when the thread should end.
bool wait_readable() {
    pollfd fds[2] = {{svr.sock, POLLIN, 0}, {g_wake_fd, POLLIN, 0}};
    while (poll(fds, 2, -1) < 0) {
        if (errno != EINTR)
            return false;
    }
    return (fds[1].revents & POLLIN) == 0 && run.load() != 0;
}

} // namespace

int create_broadcast_server(uint16_t port, lum_discover_server* out) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        LUM_DEBUG("socket creation failed");
        return -1;
    }
    int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) {
        LUM_DEBUG("setsockopt (SO_BROADCAST) failed");
        close(fd);
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    out->sock = fd;
    out->addr = addr;
    return 0;
}

void run_loop() {
    if (create_broadcast_server(LUM_DISCOVERY_PORT, &svr) != 0 || svr.sock == 0) {
        LUM_DEBUG("Failed to bind any discovery port");
        return;
    }
    LUM_DEBUG("Discovery server listening on port %d", static_cast<int>(LUM_DISCOVERY_PORT));
    uint8_t buf[recv_buffer_size];
    while (run.load() != 0 && wait_readable()) {
        sockaddr_in from{};
        socklen_t from_len = sizeof from;
        ssize_t n = recvfrom(svr.sock, buf, sizeof buf, MSG_TRUNC | MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&from), &from_len);
        // Errors and datagrams larger than the buffer are skipped.
        if (n < 0 || static_cast<size_t>(n) > sizeof buf)
            continue;
        answer(buf, static_cast<size_t>(n), from);
    }
}

int run_discovery_server() {
    run.exchange(1);
    g_wake_fd = eventfd(0, EFD_CLOEXEC);
    if (g_wake_fd < 0)
        return 1;
    try {
        g_thread = std::thread(run_loop);
    } catch (const std::system_error&) {
        close(g_wake_fd);
        g_wake_fd = -1;
        return 1;
    }
    return 0;
}

void stop_discovery_server() {
    run.exchange(0);
    if (g_wake_fd >= 0) {
        uint64_t one = 1;
        ssize_t w = write(g_wake_fd, &one, sizeof one);
        (void)w;
    }
    if (g_thread.joinable())
        g_thread.join();
    if (svr.sock > 0) {
        close(svr.sock);
        svr.sock = 0;
    }
    if (g_wake_fd >= 0) {
        close(g_wake_fd);
        g_wake_fd = -1;
    }
}

const char* get_local_ip(int sock) {
    static char text[22];
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return nullptr;
    std::snprintf(text, sizeof text, "%s", inet_ntoa(addr.sin_addr));
    return text;
}

// Sessions and HTTP over plain sockets.
#include "lumctl.h"

#include "lum_frame.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumctl {

using namespace std::chrono;

// Splits at the last colon, so "db.local:7000" gives host "db.local" and port 7000, while text
// with no colon becomes the host and keeps default_port; std::stoi signals bad digits or overflow
// with exceptions derived from std::logic_error, and the catch turns those into an "invalid
// address" error with code 2.
endpoint parse_endpoint(const std::string& text, uint16_t default_port) {
    endpoint ep;
    ep.port = default_port;
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        ep.host = text;
        return ep;
    }
    ep.host = text.substr(0, colon);
    try {
        int p = std::stoi(text.substr(colon + 1));
        if (p <= 0 || p > 65535)
            throw error("invalid port in '" + text + "'", 2);
        ep.port = static_cast<uint16_t>(p);
    } catch (const std::logic_error&) {
        throw error("invalid address '" + text + "'", 2);
    }
    return ep;
}

// A connected TCP socket, or an error naming the cause.
static int connect_to(const endpoint& ep, milliseconds timeout) {
    // Resolution is limited to IPv4 stream sockets, and only the first address returned is tried.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(ep.host.c_str(), std::to_string(ep.port).c_str(), &hints, &res) != 0)
        throw error("cannot resolve '" + ep.host + "'");
    // The socket is non-blocking so connect returns EINPROGRESS at once and poll can cap the wait
    // at timeout.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int rc = connect(fd, res->ai_addr, res->ai_addrlen);
    freeaddrinfo(res);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) {
            close(fd);
            throw error("timed out connecting to " + ep.host + ":" + std::to_string(ep.port));
        }
        // SO_ERROR holds the outcome of the deferred connect; it is copied into errno so the
        // strerror call below names the real cause.
        socklen_t len = sizeof rc;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &rc, &len);
        errno = rc;
    }
    if (rc != 0) {
        std::string why = std::strerror(errno);
        close(fd);
        throw error("cannot connect to " + ep.host + ":" + std::to_string(ep.port) + ": " + why);
    }
    int one = 1;
    // Disabling Nagle's algorithm lets small request frames leave at once instead of waiting to be
    // merged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

static void send_all(int fd, const void* data, size_t size) {
    auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL makes a closed peer show up as an error here rather than a SIGPIPE; partial
        // sends advance p and shrink size until all bytes are written.
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        // A full send buffer on the non-blocking socket waits up to a second for room, then
        // retries the same bytes.
        if (n < 0 && errno == EAGAIN) {
            pollfd pf{fd, POLLOUT, 0};
            poll(&pf, 1, 1000);
            continue;
        }
        if (n <= 0)
            throw error("connection lost while sending");
        p += n;
        size -= static_cast<size_t>(n);
    }
}

// The handshake sends an AUTHORIZE request with no uid or index, and the uid from the reply is
// stamped on every later request by send.
session::session(const endpoint& ep, uint32_t version, milliseconds timeout) : timeout_(timeout) {
    fd_ = connect_to(ep, timeout);
    lum_event req;
    req.type = AUTHORIZE;
    req.kind = REQUEST;
    req.params = lum_authorize_param{2, version};
    req.params_size = LUM_AUTHORIZE_PARAM_SIZE;
    std::vector<uint8_t> bytes;
    lum_serialize_event(&req, bytes);
    send_all(fd_, bytes.data(), bytes.size());
    lum_event reply = wait_reply(AUTHORIZE);
    auto* p = reply.param<lum_authorize_response_param>();
    if (p == nullptr || !p->authorized)
        throw error(version == 0 ? "authorization refused: client version too low"
                                 : "authorization refused by the server");
    welcome_ = *p;
    uid_ = p->uid;
}

session::~session() {
    if (fd_ >= 0)
        close(fd_);
}

// index_ is incremented before use and returned, so the caller can match the server's answer to
// this request.
uint32_t session::send(uint32_t type, lum_event_params params) {
    lum_event ev;
    ev.type = type;
    ev.kind = REQUEST;
    ev.uid = uid_;
    ev.index = ++index_;
    ev.params = std::move(params);
    ev.params_size = lum_params_size_of(ev.params);
    std::vector<uint8_t> bytes;
    lum_serialize_event(&ev, bytes);
    send_all(fd_, bytes.data(), bytes.size());
    return ev.index;
}

// Frames already buffered in pending_ are handed out before the socket is read; a true result with
// no event makes it try the next frame, and the deadline is fixed once, so repeated polls share
// one timeout.
std::optional<lum_event> session::read_frame(milliseconds timeout) {
    auto deadline = steady_clock::now() + timeout;
    for (;;) {
        std::optional<lum_event> ev;
        while (lum_frame_take_reply(pending_, ev)) {
            if (ev)
                return ev;
        }
        auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            return std::nullopt;
        uint8_t buf[8192];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n == 0)
            throw error("the server closed the connection");
        // EAGAIN after poll reports data is not an error; the loop simply polls again with the
        // time left.
        if (n < 0 && errno != EAGAIN)
            throw error(std::string("connection error: ") + std::strerror(errno));
        if (n > 0)
            pending_.insert(pending_.end(), buf, buf + n);
    }
}

lum_event session::wait_reply(uint32_t type) {
    return wait_reply_or(type, type);
}

// Frames of any other type are read and discarded, and the single deadline from timeout_ covers
// all of them, so a stream of unrelated frames still ends in the timeout error.
lum_event session::wait_reply_or(uint32_t type, uint32_t other) {
    auto deadline = steady_clock::now() + timeout_;
    for (;;) {
        auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        auto ev = read_frame(left);
        if (!ev)
            throw error("timed out waiting for the server's answer");
        if (ev->type == type || ev->type == other)
            return *ev;
    }
}

// Each call opens its own connection and asks the server to close it, so the answer is read until
// recv returns zero or fails, with every poll bounded by what remains of timeout.
std::string http_request(const endpoint& ep, const std::string& method, const std::string& path,
                         const std::string& body, milliseconds timeout) {
    int fd = connect_to(ep, timeout);
    std::string req = method + " " + path + " HTTP/1.1\r\nHost: " + ep.host + ":" +
                      std::to_string(ep.port) + "\r\nConnection: close\r\n";
    if (!body.empty())
        req += "Content-Type: application/x-msgpack\r\n";
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    send_all(fd, req.data(), req.size());
    std::string all;
    auto deadline = steady_clock::now() + timeout;
    for (;;) {
        auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
            close(fd);
            throw error("timed out waiting for the HTTP interface");
        }
        char buf[8192];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        all.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    size_t split = all.find("\r\n\r\n");
    if (all.size() < 12 || split == std::string::npos)
        throw error("malformed HTTP answer");
    int status = std::stoi(all.substr(9, 3));
    if (status != 200) {
        size_t eol = all.find("\r\n");
        throw error("HTTP interface answered: " + all.substr(9, eol - 9));
    }
    std::string head = all.substr(0, split);
    std::string payload = all.substr(split + 4);
    // libevent may answer in chunks.
    if (head.find("chunked") != std::string::npos) {
        std::string out;
        size_t pos = 0;
        // Each chunk is a hex length line, the data, then CRLF: for "5\r\nhello\r\n0\r\n\r\n" eol
        // is 1, len is 5, "hello" is kept and pos becomes 1+2+5+2 = 10, where the zero-length
        // chunk ends the loop.
        while (pos < payload.size()) {
            size_t eol = payload.find("\r\n", pos);
            size_t len = std::stoul(payload.substr(pos, eol - pos), nullptr, 16);
            if (len == 0)
                break;
            out += payload.substr(eol + 2, len);
            pos = eol + 2 + len + 2;
        }
        return out;
    }
    return payload;
}

} // namespace lumctl

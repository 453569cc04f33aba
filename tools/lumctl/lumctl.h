// lumctl: a phone simulator and control client speaking the server's own protocol.
#pragma once

#include "lum_event.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumctl {

// A failure the user should see: message and exit status.
struct error : std::runtime_error {
    error(const std::string& what, int status = 1) : std::runtime_error(what), code(status) {}
    int code;
};

struct endpoint {
    std::string host = "127.0.0.1";
    uint16_t port = 0;
};
// "host:port" or "host" (with the default port).
endpoint parse_endpoint(const std::string& text, uint16_t default_port);

// A TCP session: connects, authorizes, sends events and waits for replies.
class session {
  public:
    session(const endpoint& ep, uint32_t version, std::chrono::milliseconds timeout);
    ~session();
    session(const session&) = delete;
    session& operator=(const session&) = delete;
    uint32_t uid() const { return uid_; }
    const lum_authorize_response_param& welcome() const { return welcome_; }
    // Sends a request with the next index; returns that index.
    uint32_t send(uint32_t type, lum_event_params params = {});
    // The next reply of the given type, or an error after the timeout.
    lum_event wait_reply(uint32_t type);
    // The next reply of either type (the first that comes).
    lum_event wait_reply_or(uint32_t type, uint32_t other);
    int fd() const { return fd_; }

  private:
    std::optional<lum_event> read_frame(std::chrono::milliseconds timeout);
    int fd_ = -1;
    uint32_t uid_ = 0;
    uint32_t index_ = 0;
    std::chrono::milliseconds timeout_;
    std::vector<uint8_t> pending_;
    lum_authorize_response_param welcome_;
};

// One HTTP exchange with the control interface; the MessagePack body.
std::string http_request(const endpoint& ep, const std::string& method, const std::string& path,
                         const std::string& body, std::chrono::milliseconds timeout);

// MessagePack to readable text or JSON.
std::string msgpack_to_text(const std::string& bytes, bool json);

// Protocol key code for a name such as F5, Return or VolumeUp, or a single character.
std::optional<uint32_t> key_code(const std::string& name);
std::vector<std::string> key_names();
uint32_t modifier_bits(const std::string& list);

// The load benchmark.
struct bench_options {
    endpoint server;
    int clients = 1;
    double rate = 240;
    double seconds = 5;
    bool udp = false;
    uint16_t command_port = 45102;
    int server_pid = 0;
    std::optional<endpoint> echo;
};
int run_bench(const bench_options& opt);

} // namespace lumctl

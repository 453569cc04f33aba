// Discovery responder: answers DISCOVER probes on UDP 45101, on a thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <netinet/in.h>

struct lum_discover_server {
    int sock = 0;
    sockaddr_in addr{};
};

// The port probes are broadcast to; the only one tried.
constexpr uint16_t LUM_DISCOVERY_PORT = 45101;
extern std::atomic<int> run;

// 0 when the responder's thread was started.
int run_discovery_server();
void run_loop();
int create_broadcast_server(uint16_t port, lum_discover_server* out);
// Stops the responder and returns once its thread has ended.
void stop_discovery_server();
// The IPv4 address a socket is bound to, in a static buffer.
const char* get_local_ip(int sock);

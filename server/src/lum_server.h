// The server's life cycle and its context: event base, endpoints, registry, MAC list.
#pragma once

#include "lum_client_manager.h"
#include "lum_ev.h"

#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>

enum lum_server_state : uint32_t { INIT = 0, RUNNING = 1, STOPPING = 2, STOPPED = 3 };

// Readiness flags, in this order: session, command, http, discovery.
struct lum_ready_flags {
    bool session = false;
    bool command = false;
    bool http = false;
    bool discovery = false;
};

struct lum_server_context {
    std::string config_path;
    lum_event_base_ptr base;
    const char* session_text = nullptr; // references into the configuration store
    sockaddr_in session_addr{};
    lum_listener_ptr session_listener;
    const char* command_text = nullptr;
    sockaddr_in command_addr{};
    int command_socket = -1;
    lum_ev_event_ptr command_event;
    const char* http_text = nullptr;
    sockaddr_storage http_addr{};
    lum_client_manager clients;
    lum_server_state state = INIT;
    lum_ready_flags ready;
    std::optional<std::string> macs;
    lum_ev_event_ptr sigint_event;
    lum_ev_event_ptr sigterm_event;
};

extern lum_server_context svr_context;

// Runs the server until SIGINT or SIGTERM; 0 after an orderly stop, -1 when it could not start.
int start_server();
void lum_server_set_state(lum_server_state state);
lum_server_state lum_server_get_state();
const char* lum_server_state_to_string(uint32_t state);
void lum_server_set_component_ready(lum_ready_flags* ready, const char* name, bool value);
void signal_cb(evutil_socket_t sig, short events, void* arg);
void fatal_cb(int err);
void stop();

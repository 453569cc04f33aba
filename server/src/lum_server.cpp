// Start order, readiness, the event loop and the ordered stop.
#include "lum_server.h"

#include "input/keyboard/clipboard.h"
#include "lum_config.h"
#include "lum_logger.h"
#include "lum_server_command.h"
#include "lum_server_discover.h"
#include "lum_server_http.h"
#include "lum_server_session.h"
#include "lum_utils.h"
#include "platform/lum_platform.h"

#include <csignal>
#include <cstdio>
#include <cstring>

// Global, so the libevent callbacks, which get no argument, reach server state through it.
lum_server_context svr_context;

namespace {

// Indexed by lum_server_state, in the enum's order.
constexpr const char* state_names[] = {"INIT", "RUNNING", "STOPPING", "STOPPED"};

// libevent's own messages join the server log.
void event_log_cb(int severity, const char* msg) {
    switch (severity) {
    case EVENT_LOG_DEBUG:
        LUM_DEBUG("libevent: %s", msg);
        break;
    case EVENT_LOG_MSG:
        LUM_INFO("libevent: %s", msg);
        break;
    case EVENT_LOG_WARN:
        LUM_WARN("libevent: %s", msg);
        break;
    default:
        LUM_ERROR("libevent: %s", msg);
        break;
    }
}

void prepare_libevent() {
    // Debug mode may be switched on once per process, before any event exists.
    static bool done = [] {
        event_enable_debug_mode();
        event_set_fatal_callback(fatal_cb);
        event_set_log_callback(event_log_cb);
        return true;
    }();
    (void)done;
}

lum_ev_event_ptr add_signal(int signo) {
    // Needs the base to exist. A null result from evsignal_new is returned as is and never added.
    lum_ev_event_ptr ev(evsignal_new(svr_context.base.get(), signo, signal_cb, nullptr));
    if (ev)
        event_add(ev.get(), nullptr);
    return ev;
}

void collect_macs() {
    // No MAC list is only a warning; the server still starts.
    svr_context.macs = lum_get_macs_csv();
    if (!svr_context.macs)
        LUM_WARN("No MAC addresses found or failed to get MACs");
    LUM_TRACE("MACs %s", svr_context.macs ? svr_context.macs->c_str() : "(none)");
}

void reparse_http_address() {
    svr_context.http_text = lum_config_get(config, "http", "listener");
    if (svr_context.http_text == nullptr)
        return;
    // Zeroed before parsing, so a failed parse leaves an all-zero address. The error is logged and
    // start-up goes on.
    std::memset(&svr_context.http_addr, 0, sizeof svr_context.http_addr);
    // Passed in as the room available and updated by the parser to the length it used.
    int len = sizeof svr_context.http_addr;
    if (evutil_parse_sockaddr_port(svr_context.http_text,
                                   reinterpret_cast<sockaddr*>(&svr_context.http_addr), &len) != 0)
        LUM_ERROR("Failed to parse HTTP listen address: %s", svr_context.http_text);
}

// Starts the four endpoints in order; false when the server cannot run.
bool start_endpoints() {
    // Session and command are required. A discovery failure is tolerated, but ready.discovery then
    // stays false and the state never reaches RUNNING.
    if (run_session_server() != 0)
        return false;
    lum_server_set_component_ready(&svr_context.ready, "session", true);
    reparse_http_address();
    if (run_command_server() != 0)
        return false;
    lum_server_set_component_ready(&svr_context.ready, "command", true);
    if (run_discovery_server() == 0)
        lum_server_set_component_ready(&svr_context.ready, "discovery", true);
    // Only a negative result counts as failure here, unlike the other endpoints.
    if (run_http_server() < 0) {
        LUM_ERROR("Failed to start HTTP server");
        return false;
    }
    lum_server_set_component_ready(&svr_context.ready, "http", true);
    return true;
}

} // namespace

const char* lum_server_state_to_string(uint32_t state) {
    if (state > STOPPED)
        return "UNKNOWN";
    return state_names[state];
}

void lum_server_set_state(lum_server_state state) {
    lum_server_state old = svr_context.state;
    svr_context.state = state;
    LUM_INFO("Server state changed: %s -> %s", lum_server_state_to_string(old),
             lum_server_state_to_string(state));
}

lum_server_state lum_server_get_state() {
    return svr_context.state;
}

void lum_server_set_component_ready(lum_ready_flags* ready, const char* name, bool value) {
    if (ready == nullptr || name == nullptr)
        return;
    // An unknown name returns before the state check and changes nothing.
    if (std::strcmp(name, "session") == 0)
        ready->session = value;
    else if (std::strcmp(name, "command") == 0)
        ready->command = value;
    else if (std::strcmp(name, "http") == 0)
        ready->http = value;
    else if (std::strcmp(name, "discovery") == 0)
        ready->discovery = value;
    else
        return;
    // Only a flag set to true can move the state to RUNNING, and only once all four are set.
    // Clearing a flag never moves it back.
    if (value && ready->session && ready->command && ready->http && ready->discovery)
        lum_server_set_state(RUNNING);
}

void signal_cb(evutil_socket_t /*sig*/, short /*events*/, void* /*arg*/) {
    LUM_DEBUG("Stopping...");
    // Only ends event_base_dispatch. start_server then runs the stop sequence itself.
    event_base_loopexit(svr_context.base.get(), nullptr);
}

// Writes straight to stdout rather than through the logger.
void fatal_cb(int /*err*/) {
    std::fputs("Event fatal error\n", stdout);
    std::fflush(stdout);
}

void stop() {
    // Listeners and the command socket close first, so no new work arrives. Then come HTTP,
    // discovery, clients and the signal events. The base is freed last, after every event made on
    // it.
    svr_context.session_listener.reset();
    svr_context.command_event.reset();
    if (svr_context.command_socket >= 0) {
        lum_platform_close_socket(svr_context.command_socket);
        svr_context.command_socket = -1;
    }
    stop_http_server();
    stop_discovery_server();
    lum_client_manager_cleanup(&svr_context.clients);
    svr_context.sigint_event.reset();
    svr_context.sigterm_event.reset();
    svr_context.base.reset();
    svr_context.macs.reset();
    LUM_DEBUG("Stopped");
}

int start_server() {
    if (!lum_platform_net_startup())
        return -1;
    // Clears flags and state so a repeated start begins from scratch. INIT is then set again so
    // the change is logged.
    svr_context.ready = {};
    svr_context.macs.reset();
    svr_context.state = INIT;
    lum_server_set_state(INIT);
    clipboard_helper_init();
    prepare_libevent();
    svr_context.base.reset(event_base_new());
    if (!svr_context.base)
        return -1;
    lum_client_manager_init(&svr_context.clients);
    svr_context.sigint_event = add_signal(SIGINT);
    // systemctl stop and kill send SIGTERM; it ends the run the same way.
    svr_context.sigterm_event = add_signal(SIGTERM);
    collect_macs();
    // On failure, stop tears down whatever had started, and the state stays INIT.
    if (!start_endpoints()) {
        stop();
        return -1;
    }
    // Blocks until a signal ends the loop, or until no events remain.
    event_base_dispatch(svr_context.base.get());
    lum_server_set_state(STOPPING);
    stop();
    lum_server_set_state(STOPPED);
    return 0;
}

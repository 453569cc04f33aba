// CONTROL: shutdown, restart and sleep.
#include "lum_logger.h"
#include "lum_power_script.h"
#include "lum_server_handler.h"

namespace {

// Describes one CONTROL op: the operator script tried first, the systemctl argv used when that
// script does not return 0, and the texts logged around them.
struct power_action {
    const char* script;
    std::vector<std::string> command;
    const char* first_line;
    const char* command_name; // in "<name> command returned code %d"
};

const power_action poweroff_action{
    "poweroff", {"systemctl", "poweroff"}, "Power (shutdown) request received", "Shutdown"};
const power_action restart_action{
    "restart", {"systemctl", "reboot"}, "Restart request received", "Restart"};
const power_action sleep_action{
    "sleep", {"systemctl", "suspend"}, "Sleep request received", "Sleep"};

// The script if the operator placed one, else the system command; answers when done.
lum_event_ptr run_power_action(const power_action& a, const lum_event* event) {
    LUM_TRACE("%s", a.first_line);
    // The reply is allocated before acting, so when allocation fails nothing is run and nothing is
    // sent.
    lum_event_ptr reply = assign_response(event, 0);
    if (!reply) {
        LUM_ERROR("Failed to allocate response event");
        return nullptr;
    }
    // A script result of 0 counts as handled and skips the system command. Any other result falls
    // through to systemctl.
    if (lum_run_power_script(a.script) == 0)
        return reply;
    int status = lum_power_run(a.command);
    // A failing command is only logged; the client still gets the empty reply.
    if (status != 0)
        LUM_WARN("%s command returned code %d", a.command_name, status);
    return reply;
}

} // namespace

lum_event_ptr handle_poweroff(bufferevent* /*connection*/, const lum_event* event) {
    return run_power_action(poweroff_action, event);
}

lum_event_ptr handle_restart(bufferevent* /*connection*/, const lum_event* event) {
    return run_power_action(restart_action, event);
}

lum_event_ptr handle_sleep(bufferevent* /*connection*/, const lum_event* event) {
    return run_power_action(sleep_action, event);
}

lum_event_ptr handle_control(bufferevent* connection, const lum_event* event) {
    const lum_common_param* p = event != nullptr ? event->param<lum_common_param>() : nullptr;
    if (p == nullptr) {
        LUM_WARN("CONTROL event missing parameters");
        return nullptr;
    }
    // lparam selects the op: 1 powers off, 2 restarts, 3 suspends.
    switch (p->lparam) {
    case 1:
        return handle_poweroff(connection, event);
    case 2:
        return handle_restart(connection, event);
    case 3:
        return handle_sleep(connection, event);
    default:
        break;
    }
    LUM_WARN("Unknown CONTROL op: %d", p->lparam);
    // An unknown op still gets an empty response. Only a missing record or a failed allocation
    // leaves the client without one.
    lum_event_ptr reply = assign_response(event, 0);
    if (!reply)
        LUM_ERROR("Failed to allocate response event");
    return reply;
}

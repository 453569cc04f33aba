// The event dispatcher and the handlers of every event type.
#pragma once

#include "lum_client_manager.h"
#include "lum_event.h"

struct bufferevent;

// A handler gets the connection a frame came on (none for datagrams) and the event;
// it returns the reply to send back, or none.
using lum_handler = lum_event_ptr (*)(bufferevent* connection, const lum_event* event);

// Gates, sequences and dispatches one decoded event; returns the handler's reply.
lum_event_ptr process_server_event(bufferevent* connection, const lum_event* event,
                                   lum_client* client);
// A reply to the request with a zeroed record of params_size bytes (none for 0).
lum_event_ptr assign_response(const lum_event* request, size_t params_size);

// Session handshake and upkeep.
lum_event_ptr handle_authorize(bufferevent* connection, const lum_event* event);
lum_event_ptr handle_heartbeat(bufferevent* connection, const lum_event* event);
lum_event_ptr handle_discover(bufferevent* connection, const lum_event* event);
lum_event_ptr handle_session_option(bufferevent* connection, const lum_event* event);

// Pointer.
lum_event_ptr handle_mouse_move(bufferevent* connection, const lum_event* event);
lum_event_ptr handle_mouse_stop(bufferevent* connection, const lum_event* event);
lum_event_ptr handle_mouse_click(bufferevent* connection, const lum_event* event);
lum_event_ptr handle_mouse_scroll(bufferevent* connection, const lum_event* event);

// Keyboard and text.
lum_event_ptr handle_keyboard(bufferevent* connection, const lum_event* event);
lum_event_ptr handle_input_text(bufferevent* connection, const lum_event* event);
lum_event_ptr handle_input_get(bufferevent* connection, const lum_event* event);

// Control and power.
lum_event_ptr handle_control(bufferevent* connection, const lum_event* event);
lum_event_ptr handle_poweroff(bufferevent* connection, const lum_event* event);
lum_event_ptr handle_restart(bufferevent* connection, const lum_event* event);
lum_event_ptr handle_sleep(bufferevent* connection, const lum_event* event);

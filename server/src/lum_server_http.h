// Local HTTP control interface: status, configuration listing and changes, command ack.
#pragma once

#include "lum_ev.h"

#include <cstddef>
#include <cstdint>

struct evhttp_request;

extern lum_evhttp_ptr g_http_server;

int run_http_server();
void stop_http_server();
void handle_command_request(evhttp_request* req, void* arg);
void handle_status_request(evhttp_request* req, void* arg);
void handle_config_request(evhttp_request* req, void* arg);
void handle_post_config(evhttp_request* req);

enum class lum_config_post { ok, not_array, malformed };
// Applies a POST /config body to the store (entries before a fault stay set).
lum_config_post lum_http_apply_config(const uint8_t* body, size_t size);

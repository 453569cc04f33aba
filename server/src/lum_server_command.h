// UDP command endpoint: one frame per datagram, replies to the sender.
#pragma once

#include <event2/util.h>

// 0, or 2 socket, 3 non-blocking, 4 bind, 5 read event.
int run_command_server();
void udp_readcb(evutil_socket_t fd, short events, void* arg);

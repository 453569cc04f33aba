// TCP session endpoint: one client per connection, frames cut from the stream.
#pragma once

#include <event2/util.h>

struct bufferevent;
struct lum_client;
struct evconnlistener;
struct sockaddr;

int run_session_server();
void accept_cb(evconnlistener* listener, evutil_socket_t fd, sockaddr* addr, int len, void* arg);
void conn_readcb(bufferevent* bev, void* arg);
void conn_writecb(bufferevent* bev, void* arg);
void conn_eventcb(bufferevent* bev, short events, void* arg);
// Ends a session from the server side, as if the peer had closed it.
void lum_session_close(lum_client* client);

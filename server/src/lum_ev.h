// One owner for every libevent handle: a deleter per type and a unique_ptr alias each.
#pragma once

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/listener.h>
#include <memory>

// One overload per libevent type. unique_ptr picks the overload that matches its pointer and calls
// it only for a non-null pointer, so reset or destruction frees each handle with its own free
// function.
struct lum_ev_deleter {
    void operator()(event_base* p) const { event_base_free(p); }
    void operator()(event* p) const { event_free(p); }
    // Used by lum_bufferevent_ptr, which lum_client::connection holds, so freeing a client record
    // frees its connection.
    void operator()(bufferevent* p) const { bufferevent_free(p); }
    void operator()(evconnlistener* p) const { evconnlistener_free(p); }
    void operator()(evhttp* p) const { evhttp_free(p); }
    void operator()(evbuffer* p) const { evbuffer_free(p); }
};

using lum_event_base_ptr = std::unique_ptr<event_base, lum_ev_deleter>;
using lum_ev_event_ptr = std::unique_ptr<event, lum_ev_deleter>;
using lum_bufferevent_ptr = std::unique_ptr<bufferevent, lum_ev_deleter>;
using lum_listener_ptr = std::unique_ptr<evconnlistener, lum_ev_deleter>;
using lum_evhttp_ptr = std::unique_ptr<evhttp, lum_ev_deleter>;
using lum_evbuffer_ptr = std::unique_ptr<evbuffer, lum_ev_deleter>;

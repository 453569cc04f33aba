// The floor for the load benchmark: a framed server on libevent that only accepts sessions
// and answers heartbeats, with the same frame code as the real one.
#include "lum_ev.h"
#include "lum_event.h"
#include "lum_frame.h"

#include <cstdio>
#include <cstdlib>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/listener.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <vector>

namespace {

uint32_t next_uid = 1;

void reply(bufferevent* bev, const lum_event& req) {
    lum_event r;
    r.type = req.type;
    r.kind = RESPONSE;
    r.uid = req.uid;
    r.index = req.index;
    if (req.type == AUTHORIZE) {
        r.uid = next_uid++;
        r.params = lum_authorize_response_param{true, 1, r.uid, 0, 0, "", 1.0f, 3};
        r.params_size = LUM_AUTHORIZE_RESPONSE_PARAM_SIZE;
    }
    std::vector<uint8_t> bytes;
    lum_serialize_event(&r, bytes);
    bufferevent_write(bev, bytes.data(), bytes.size());
}

void readcb(bufferevent* bev, void*) {
    evbuffer* in = bufferevent_get_input(bev);
    lum_package_size s;
    while (lum_frame_check_stream(in, &s) == lum_frame_status::complete) {
        size_t frame = static_cast<size_t>(s.total_size) + 4;
        const uint8_t* data = evbuffer_pullup(in, static_cast<ev_ssize_t>(frame));
        lum_event ev;
        if (lum_parse_event_bytes(data + 8, s, &ev) == 0 &&
            (ev.type == HEARTBEAT || ev.type == AUTHORIZE))
            reply(bev, ev);
        evbuffer_drain(in, frame);
    }
}

void eventcb(bufferevent* bev, short events, void*) {
    if ((events & (BEV_EVENT_EOF | BEV_EVENT_ERROR)) != 0)
        bufferevent_free(bev);
}

void acceptcb(evconnlistener* l, evutil_socket_t fd, sockaddr*, int, void*) {
    bufferevent* bev =
        bufferevent_socket_new(evconnlistener_get_base(l), fd, BEV_OPT_CLOSE_ON_FREE);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    bufferevent_setcb(bev, readcb, nullptr, eventcb, nullptr);
    bufferevent_enable(bev, EV_READ | EV_WRITE);
}

} // namespace

int main(int argc, char** argv) {
    int port = argc > 1 ? std::atoi(argv[1]) : 45200;
    lum_event_base_ptr base(event_base_new());
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    lum_listener_ptr l(evconnlistener_new_bind(base.get(), acceptcb, nullptr,
                                               LEV_OPT_CLOSE_ON_FREE | LEV_OPT_REUSEABLE, -1,
                                               reinterpret_cast<sockaddr*>(&a), sizeof a));
    if (!l) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("echo floor listening on 127.0.0.1:%d\n", port);
    std::fflush(stdout);
    event_base_dispatch(base.get());
    return 0;
}

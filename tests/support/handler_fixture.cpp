/*
 * Sets up and tears down the in-process HandlerTest fixture: a reset fake input backend with
 * sleeping disabled, a mouse throttle on a frozen clock, a fresh event base and client registry,
 * and fixed ports and MAC text in svr_context. add_client builds registered clients on real socket
 * pairs and keeps the peer ends for TearDown to close. dispatch hands a single event to
 * process_server_event.
 */
#include "handler_fixture.h"

#include "test_support.h"

namespace lumtest {

namespace {
void no_sleep(unsigned) {}
// The clock never moves, so throttle behaviour in tests depends only on the calls made and not on
// real time.
lum_mono_time frozen_clock() {
    return {1000, 0};
}
} // namespace

std::string log_capture::text() const {
    return read_file(path_);
}

void HandlerTest::SetUp() {
    rs_fake_reset();
    input_set_sleep(no_sleep);
    lum_mouse_throttle_set_clock(frozen_clock);
    lum_mouse_throttle_reset();
    svr_context.base.reset(event_base_new());
    lum_client_manager_init(&svr_context.clients);
    svr_context.session_addr.sin_port = htons(45100);
    svr_context.command_addr.sin_port = htons(45102);
    svr_context.macs = "aa:bb:cc:dd:ee:ff";
}

void HandlerTest::TearDown() {
    // The registry is cleaned before the base is released, since each client's bufferevent was
    // created on that base.
    lum_client_manager_cleanup(&svr_context.clients);
    svr_context.base.reset();
    for (int fd : peer_fds)
        close(fd);
    // The sleep and clock hooks are reset to null so later tests do not keep this fixture's stubs.
    input_set_sleep(nullptr);
    lum_mouse_throttle_set_clock(nullptr);
}

lum_client* HandlerTest::add_client(uint32_t version) {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    peer_fds.push_back(sv[1]);
    lum_bufferevent_ptr bev(
        bufferevent_socket_new(svr_context.base.get(), sv[0], BEV_OPT_CLOSE_ON_FREE));
    lum_client* c = lum_client_create(&svr_context.clients, sv[0], std::move(bev));
    c->protocol_version = version;
    return c;
}

lum_event_ptr HandlerTest::dispatch(const lum_event& ev, lum_client* client) {
    // A null client is dispatched with a null connection.
    bufferevent* conn = client != nullptr ? client->connection.get() : nullptr;
    return process_server_event(conn, &ev, client);
}

} // namespace lumtest

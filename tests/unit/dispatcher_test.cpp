/*
 * Tests the event dispatcher through the fixture's dispatch helper. It covers the authorization
 * gate, the rule that request indexes must rise, the handshake types that skip both checks, and
 * refused unknown types. It also checks the AUTHORIZE, DISCOVER and SESSION_OPTION handlers and
 * what their replies contain. calls() records which handlers ran, and log.has checks the server's
 * log lines.
 */
#include "handler_fixture.h"
#include "lum_authorize.h"
#include "test_support.h"

#include <cmath>

namespace {

using lumtest::HandlerTest;
using lumtest::make_event;

class Dispatcher : public HandlerTest {};

TEST_F(Dispatcher, GateDropsUnauthorizedAndUnknownClients) {
    // A client added with 0 and a null client both fail the gate: no handler runs and last_index
    // stays 0.
    lum_client* c = add_client(0);
    dispatch(make_event(MOUSE_MOVE, c->uid, 1, lum_common_param{100, 0}), c);
    dispatch(make_event(MOUSE_MOVE, c->uid, 2, lum_common_param{100, 0}), nullptr);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(c->last_index, 0u);
}

TEST_F(Dispatcher, SequenceRule) {
    lum_client* c = add_client(3);
    auto move = [&](uint32_t index, uint32_t kind = REQUEST) {
        dispatch(make_event(MOUSE_MOVE, c->uid, index, lum_common_param{100, 0}, kind), c);
    };
    // A request's index must be strictly above last_index. Here 0 is discarded with a log line, 1
    // is accepted, and the repeated 1 and the 3 that comes after 5 are dropped, so two calls
    // remain.
    move(0);
    EXPECT_TRUE(log.has("Discarding old command with index 0 (current index: 0)"));
    EXPECT_TRUE(calls().empty());
    move(1);
    EXPECT_EQ(c->last_index, 1u);
    move(1); // repeated
    move(5);
    move(3); // lower
    EXPECT_EQ(c->last_index, 5u);
    EXPECT_EQ(calls().size(), 2u);
    // Responses skip the sequence check and leave last_index as it is.
    move(2, RESPONSE); // not a request: never discarded, index untouched
    EXPECT_EQ(calls().size(), 3u);
    EXPECT_EQ(c->last_index, 5u);
}

TEST_F(Dispatcher, HandshakeTypesBypassGateAndSequence) {
    lum_client* c = add_client(0);
    // HEARTBEAT is answered from an unauthorized client, echoing the request's uid and index, and
    // never reaches the "Processing event type" log line; AUTHORIZE also skips the gate and leaves
    // last_index at 0.
    auto hb = dispatch(make_event(HEARTBEAT, 7, 9), c);
    ASSERT_TRUE(hb);
    EXPECT_EQ(hb->kind, RESPONSE);
    EXPECT_EQ(hb->uid, 7u);
    EXPECT_EQ(hb->index, 9u);
    EXPECT_FALSE(hb->has_params());
    EXPECT_FALSE(log.has("Processing event type: 11"));
    auto auth = dispatch(make_event(AUTHORIZE, 0, 0, lum_authorize_param{2, 3}), c);
    ASSERT_TRUE(auth);
    EXPECT_EQ(c->last_index, 0u);
}

TEST_F(Dispatcher, UnknownTypesAreRefused) {
    // Types 0 and 13 fall outside the known range and get no reply.
    for (uint32_t t : {0u, 13u}) {
        EXPECT_FALSE(dispatch(make_event(t, 1, 1), nullptr));
        EXPECT_TRUE(log.has("Unknown event type: " + std::to_string(t)));
    }
}

TEST_F(Dispatcher, AssignResponseZeroFills) {
    auto req = make_event(AUTHORIZE, 4, 8);
    // assign_response returns a reply whose parameter area has the given size and is zero-filled,
    // so a fresh authorize response reads as refused with uid 0.
    auto r = assign_response(&req, 32);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->params_size, 32u);
    EXPECT_EQ(r->kind, RESPONSE);
    auto* p = r->param<lum_authorize_response_param>();
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->authorized);
    EXPECT_EQ(p->uid, 0u);
}

struct auth_case {
    uint32_t client_type, version;
    const char* reason;
    friend void PrintTo(const auth_case& c, std::ostream* os) {
        *os << c.client_type << "," << c.version;
    }
};

class Authorize : public HandlerTest, public testing::WithParamInterface<auth_case> {};

TEST_P(Authorize, RefusalsCarryReason) {
    lum_client* c = add_client(0);
    // Every refusal leaves the client unbound: uid and ports are 0, macs is empty, the scale is
    // 1.0 and reserved is 1; the request's version is echoed and the reason is logged.
    auto r = dispatch(make_event(AUTHORIZE, 0, 0,
                                 lum_authorize_param{GetParam().client_type, GetParam().version}),
                      c);
    ASSERT_TRUE(r);
    auto* p = r->param<lum_authorize_response_param>();
    EXPECT_FALSE(p->authorized);
    EXPECT_EQ(p->uid, 0u);
    EXPECT_EQ(p->session_port, 0);
    EXPECT_EQ(p->command_port, 0);
    EXPECT_EQ(p->macs, "");
    EXPECT_FLOAT_EQ(p->display_scale, 1.0f);
    EXPECT_EQ(p->version, GetParam().version);
    EXPECT_EQ(p->reserved, 1u);
    EXPECT_TRUE(log.has(std::string("Authorization failed: ") + GetParam().reason));
    EXPECT_EQ(c->protocol_version, 0u);
}

// With version 0 the too-low message wins even for type 0; type 3 with version 2 is refused for
// its type.
INSTANTIATE_TEST_SUITE_P(Cases, Authorize,
                         testing::Values(auth_case{1, 0, "Client version too low, upgrade please."},
                                         auth_case{0, 0, "Client version too low, upgrade please."},
                                         auth_case{3, 2, "Invalid client type"}));

TEST_F(Dispatcher, AuthorizeAcceptsAndBinds) {
    // The reply's display scale is read from PX_DISPLAY_SCALE when the client authorizes, so the
    // variable is set only around this dispatch.
    setenv("PX_DISPLAY_SCALE", "1.5", 1);
    lum_client* c = add_client(0);
    auto r = dispatch(make_event(AUTHORIZE, 0, 0, lum_authorize_param{2, 3}), c);
    unsetenv("PX_DISPLAY_SCALE");
    ASSERT_TRUE(r);
    auto* p = r->param<lum_authorize_response_param>();
    EXPECT_TRUE(p->authorized);
    EXPECT_EQ(p->uid, c->uid);
    EXPECT_EQ(p->session_port, 45100);
    EXPECT_EQ(p->command_port, 45102);
    EXPECT_EQ(p->macs, "aa:bb:cc:dd:ee:ff");
    EXPECT_FLOAT_EQ(p->display_scale, 1.5f);
    EXPECT_EQ(c->protocol_version, 3u);
    EXPECT_TRUE(
        log.has("Client " + std::to_string(c->uid) + " authorized with protocol version 3"));
    // With protocol version 3 the reply has the eight-element form whose last element is the
    // version, so the frame ends in 0x03.
    auto bytes = lumtest::frame_of(*r);
    EXPECT_EQ(bytes.back(), 0x03);
}

TEST_F(Dispatcher, AuthorizeWithoutBodyOrConnection) {
    EXPECT_FALSE(dispatch(make_event(AUTHORIZE, 0, 0), nullptr));
    EXPECT_TRUE(log.has("Invalid authorize event or parameters"));
    // Over the command socket there is no session to bind: refused, with a warning.
    auto ev = make_event(AUTHORIZE, 0, 0, lum_authorize_param{2, 3});
    // Called directly with no client and no connection, as for the command socket, a valid
    // AUTHORIZE still gets a refusal reply.
    auto r = process_server_event(nullptr, &ev, nullptr);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->param<lum_authorize_response_param>()->authorized);
    EXPECT_TRUE(log.has("needs the session connection"));
}

TEST_F(Dispatcher, DiscoverAnswersOnlyTheMagic) {
    // Only the exact LUM_DISCOVER_MAGIC gets a reply, carrying port 45100 and the request's uid
    // and index; a wrong value or a missing body gets none.
    auto r = dispatch(make_event(DISCOVER, 3, 4, lum_discover_param{LUM_DISCOVER_MAGIC}), nullptr);
    ASSERT_TRUE(r);
    auto* p = r->param<lum_discover_response_param>();
    EXPECT_EQ(p->port, 45100);
    EXPECT_EQ(r->uid, 3u);
    EXPECT_EQ(r->index, 4u);
    EXPECT_FALSE(dispatch(make_event(DISCOVER, 3, 4, lum_discover_param{1}), nullptr));
    EXPECT_FALSE(dispatch(make_event(DISCOVER, 3, 4), nullptr));
}

TEST_F(Dispatcher, SessionOptionSetsPointerScale) {
    lum_client* c = add_client(2);
    // The scale is kept when it is at least 0.1, raised to 0.1 when it is smaller but positive,
    // and reset to 1.0 when it is zero or negative; NaN ends up at 0.1.
    auto opt = [&](float s, uint32_t index) {
        dispatch(make_event(SESSION_OPTION, c->uid, index, lum_session_option_param{s}), c);
        return c->mouse_filter->pointer_scale;
    };
    EXPECT_FLOAT_EQ(opt(0.5f, 1), 0.5f);
    EXPECT_FLOAT_EQ(opt(0.0f, 2), 1.0f);
    EXPECT_FLOAT_EQ(opt(-2.0f, 3), 1.0f);
    EXPECT_FLOAT_EQ(opt(0.05f, 4), 0.1f);
    EXPECT_FLOAT_EQ(opt(NAN, 5), 0.1f);
    dispatch(make_event(SESSION_OPTION, c->uid, 6), c);
    EXPECT_TRUE(log.has("SESSION_OPTION event missing parameters"));
    // The event's uid, not the client passed in, picks the target, so uid 999 matches no client
    // and the handler logs it.
    dispatch(make_event(SESSION_OPTION, 999, 7, lum_session_option_param{2}), c);
    EXPECT_TRUE(log.has("SESSION_OPTION: client not found for uid=999"));
}

} // namespace

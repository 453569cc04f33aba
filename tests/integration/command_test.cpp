/*
 * Integration tests for the UDP command port of a freshly started server, one server per test
 * through the fixture. exchange sends one datagram from a chosen loopback source address and
 * decodes the single reply, or gives nothing when none arrives within 500 ms. The tests cover the
 * heartbeat echo, malformed datagrams, binding commands to the sender's session address, AUTHORIZE
 * without a session, and DISCOVER answered on this port.
 */
#include "server_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace lumtest;
using namespace std::chrono_literals;

class Command : public testing::Test {
  protected:
    running_server server;
    std::optional<lum_event> exchange(const std::vector<uint8_t>& bytes,
                                      const char* from = "127.0.0.1") {
        // A missing reply and an undecodable reply both come back as nullopt, so EXPECT_FALSE
        // cannot tell them apart.
        auto r = udp_exchange(server.command, bytes, 500ms, from);
        if (!r)
            return std::nullopt;
        return decode_frame(*r);
    }
};

TEST_F(Command, HeartbeatAnsweredToSender) {
    // The reply must carry back the same uid and index and be marked as a RESPONSE.
    auto r = exchange(frame_of(make_event(HEARTBEAT, 7, 9)));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type, HEARTBEAT);
    EXPECT_EQ(r->uid, 7u);
    EXPECT_EQ(r->index, 9u);
    EXPECT_EQ(r->kind, RESPONSE);
}

// Three bad datagrams are tried: the frame plus one byte, two frames back to back, and 3000 zero
// bytes. None may be answered, and the last exchange shows the loop still serves.
TEST_F(Command, MalformedDatagramsAreDroppedSilently) {
    auto f = frame_of(make_event(HEARTBEAT, 1, 1));
    auto longer = f;
    longer.push_back(0);
    EXPECT_FALSE(exchange(longer));
    auto two = f;
    two.insert(two.end(), f.begin(), f.end());
    EXPECT_FALSE(exchange(two));
    std::vector<uint8_t> big(3000, 0);
    EXPECT_FALSE(exchange(big));
    EXPECT_TRUE(server.wait_log("Error receiving data."));
    EXPECT_TRUE(exchange(f)); // still serving
}

TEST_F(Command, DatagramActsForTheSessionFromItsOwnAddressOnly) {
    session_client c(server.session);
    uint32_t uid = c.authorize(3);
    ASSERT_NE(uid, 0u);
    auto move = [&](uint32_t index, const char* from) {
        udp_exchange(server.command,
                     frame_of(make_event(MOUSE_MOVE, uid, index, lum_common_param{100, 0})), 50ms,
                     from);
    };
    move(5, "127.0.0.2"); // another host: dispatched without a client, so dropped by the gate
    move(5, "127.0.0.1");
    c.send(make_event(MOUSE_MOVE, uid, 5, lum_common_param{100, 0}));
    EXPECT_TRUE(server.wait_log("Discarding old command with index 5 (current index: 5)"));
    EXPECT_EQ(server.log().find("index: 5 (current index: 0)"), std::string::npos);
}

TEST_F(Command, AuthorizeNeedsTheSession) {
    auto r = exchange(frame_of(make_event(AUTHORIZE, 0, 0, lum_authorize_param{2, 3})));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->param<lum_authorize_response_param>()->authorized);
    EXPECT_TRUE(server.wait_log("needs the session connection"));
}

// The port is compared unchanged with the session port, unlike the byte-swapped port that the
// discovery port returns.
TEST_F(Command, DiscoverOnTheCommandPathRepliesInHostOrder) {
    auto r = exchange(frame_of(make_event(DISCOVER, 3, 4, lum_discover_param{LUM_DISCOVER_MAGIC})));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->param<lum_discover_response_param>()->port, server.session);
    EXPECT_EQ(r->uid, 3u);
}

} // namespace

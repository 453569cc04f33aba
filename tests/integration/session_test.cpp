/*
 * Drives the server's session port over real TCP with session_client. The tests cover authorize
 * replies, the gate on events sent before authorizing, the index order that discards stale
 * commands, frame reassembly and the handling of malformed length prefixes. Each test gets its own
 * running_server, and effects the server does not answer are checked through its log. The last
 * test opens ten thousand connections and compares the server's open descriptor count in /proc
 * before and after.
 */
#include "server_fixture.h"

#include <dirent.h>
#include <gtest/gtest.h>

namespace {

using namespace lumtest;

class Session : public testing::Test {
  protected:
    running_server server;
};

TEST_F(Session, AuthorizeReturnsUidPortsMacsScaleAndVersion) {
    session_client c(server.session);
    // Sent with uid 0 and index 0 because no uid exists yet; the reply must echo protocol version
    // 3 and the fixture's own ports.
    c.send(make_event(AUTHORIZE, 0, 0, lum_authorize_param{2, 3}));
    auto r = c.receive();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, RESPONSE);
    auto* p = r->param<lum_authorize_response_param>();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->authorized);
    // The first client authorized on a fresh server receives uid 1.
    EXPECT_EQ(p->uid, 1u);
    EXPECT_EQ(p->session_port, server.session);
    EXPECT_EQ(p->command_port, server.command);
    EXPECT_EQ(p->version, 3u);
    EXPECT_GT(p->display_scale, 0.0f);
    EXPECT_TRUE(server.wait_log("Client 1 authorized with protocol version 3"));
}

TEST_F(Session, RefusedAuthorizeKeepsTheConnection) {
    session_client c(server.session);
    c.send(make_event(AUTHORIZE, 0, 0, lum_authorize_param{1, 0}));
    auto r = c.receive();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->param<lum_authorize_response_param>()->authorized);
    // The server must keep reading after a refusal, so this heartbeat still gets an answer on the
    // same connection.
    c.send(make_event(HEARTBEAT, 0, 1));
    auto hb = c.receive();
    ASSERT_TRUE(hb);
    EXPECT_EQ(hb->type, HEARTBEAT);
}

TEST_F(Session, GateAndSequenceOverTheWire) {
    session_client c(server.session);
    c.send(make_event(MOUSE_MOVE, 1, 1, lum_common_param{100, 0})); // before authorizing
    uint32_t uid = c.authorize(3);
    ASSERT_EQ(uid, 1u);
    // Index 0 right after authorizing is discarded: the current index starts at 0 and only a
    // higher index is accepted.
    c.send(make_event(MOUSE_MOVE, uid, 0, lum_common_param{100, 0}));
    EXPECT_TRUE(server.wait_log("Discarding old command with index 0 (current index: 0)"));
    c.send(make_event(MOUSE_MOVE, uid, 2, lum_common_param{100, 0}));
    // The second copy of index 2 is dropped, because the first raised the current index to 2 and
    // an equal index counts as old.
    c.send(make_event(MOUSE_MOVE, uid, 2, lum_common_param{100, 0}));
    EXPECT_TRUE(server.wait_log("Discarding old command with index 2 (current index: 2)"));
    c.send(make_event(MOUSE_MOVE, uid, 1, lum_common_param{100, 0}, RESPONSE));
    c.send(make_event(HEARTBEAT, uid, 3));
    // Waiting for the heartbeat reply means every earlier frame has been handled before the log is
    // searched.
    ASSERT_TRUE(c.receive());
    // Only the kind-2 frame with index 1 got through: the earlier one came before authorizing.
    EXPECT_NE(server.log().find("Processing event type: 1, index: 1"), std::string::npos);
}

TEST_F(Session, FrameOneByteAtATimeAndTwoFramesInOneWrite) {
    session_client c(server.session);
    auto f = frame_of(make_event(HEARTBEAT, 0, 4));
    // Each byte goes in its own send, so the server must buffer partial frames until a whole one
    // has arrived.
    for (uint8_t b : f)
        c.send(std::vector<uint8_t>{b});
    auto r = c.receive();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->index, 4u);
    auto two = frame_of(make_event(HEARTBEAT, 0, 5));
    auto second = frame_of(make_event(HEARTBEAT, 0, 6));
    // Two frames joined in one write test the opposite case: one read holding two frames, which
    // must be answered in order.
    two.insert(two.end(), second.begin(), second.end());
    c.send(two);
    auto a = c.receive();
    auto b = c.receive();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->index, 5u);
    EXPECT_EQ(b->index, 6u);
}

TEST_F(Session, BrokenHeaderIsSkippedAndTheStreamGoesOn) {
    session_client c(server.session);
    c.send(hex("00 00 00 08 00 00 00 04 93 01 02 03")); // a header of three elements
    // The reply to this heartbeat proves that the server kept reading the stream after the broken
    // frame.
    c.send(make_event(HEARTBEAT, 0, 9));
    auto r = c.receive();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->index, 9u);
}

TEST_F(Session, BadAndOversizedPrefixesCloseTheConnection) {
    session_client bad(server.session);
    // Each of these prefixes must make the server close the connection, and the fresh client after
    // them must still be served.
    bad.send(hex("00 00 00 04 00 00 00 05"));
    EXPECT_TRUE(bad.closed_by_peer());
    session_client huge(server.session);
    huge.send(hex("00 10 00 00 00 00 00 05"));
    EXPECT_TRUE(huge.closed_by_peer());
    session_client fine(server.session);
    fine.send(make_event(HEARTBEAT, 0, 1));
    EXPECT_TRUE(fine.receive());
}

TEST_F(Session, ClosedSessionsLeaveNothingBehind) {
    auto open_fds = [&] {
        int n = 0;
        // Counts entries in the server's /proc fd folder, including . and .., so only the
        // difference between two counts means anything.
        std::string path = "/proc/" + std::to_string(server.process->pid()) + "/fd";
        DIR* d = opendir(path.c_str());
        while (readdir(d) != nullptr)
            ++n;
        closedir(d);
        return n;
    };
    {
        // A first client is authorized and closed before the baseline is taken, so anything set up
        // on the first connection is already counted.
        session_client warm(server.session);
        warm.authorize();
    }
    int before = open_fds();
    for (int i = 0; i < 10000; ++i) {
        session_client c(server.session);
        // Every thousandth connection does a heartbeat round trip, which keeps the loop in step
        // with the server instead of only opening and closing sockets.
        if (i % 1000 == 0) {
            c.send(make_event(HEARTBEAT, 0, 1));
            ASSERT_TRUE(c.receive());
        }
    }
    session_client last(server.session);
    last.send(make_event(HEARTBEAT, 0, 1));
    ASSERT_TRUE(last.receive());
    // The margin leaves room for the last connection, which is still open.
    EXPECT_LE(open_fds(), before + 2);
    // If connections are numbered from 1, warm is 1 and the loop's clients are 2 to 10001, so this
    // line shows that the last loop connection was freed. log_has checks the log file, and
    // wait_log polls the process output.
    EXPECT_TRUE(server.log_has("Client 10001 freed") || server.wait_log("Client 10001 freed"));
}

} // namespace

/*
 * Integration tests for the UDP discovery listener on its fixed port. They check that a probe
 * carrying the right magic gets a DISCOVER response with the session port in swapped byte order,
 * that other datagrams are ignored without stopping the listener, that a port already taken leaves
 * the rest of the server working, and that a stop signal ends the blocked listener quickly.
 */
#include "server_fixture.h"

#include <arpa/inet.h>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace lumtest;
using namespace std::chrono_literals;

// Both the "listening on port 45101" log check and the tests' probes rely on this port.
constexpr uint16_t discovery_port = 45101;

TEST(Discovery, AnswersProbesWithSwappedSessionPort) {
    running_server server;
    ASSERT_TRUE(server.wait_log("Discovery server listening on port 45101"));
    auto probe = frame_of(make_event(DISCOVER, 9, 3, lum_discover_param{LUM_DISCOVER_MAGIC}));
    auto reply = udp_exchange(discovery_port, probe, 1000ms);
    ASSERT_TRUE(reply);
    auto ev = decode_frame(*reply);
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->type, DISCOVER);
    EXPECT_EQ(ev->kind, RESPONSE);
    EXPECT_EQ(ev->uid, 0u);
    EXPECT_EQ(ev->index, 0u);
    uint16_t p = server.session;
    EXPECT_EQ(ev->param<lum_discover_response_param>()->port,
              static_cast<uint16_t>((p % 256) * 256 + p / 256));
    EXPECT_TRUE(server.wait_log("Discovery accepted."));
}

TEST(Discovery, IgnoresWhatIsNotAProbeAndGoesOn) {
    running_server server;
    ASSERT_TRUE(server.wait_log("Discovery server listening"));
    // A DISCOVER with the wrong magic, a HEARTBEAT and a 600-byte zero datagram all go unanswered,
    // and a real probe is still answered afterwards.
    EXPECT_FALSE(udp_exchange(discovery_port,
                              frame_of(make_event(DISCOVER, 0, 0, lum_discover_param{1})), 200ms));
    EXPECT_FALSE(udp_exchange(discovery_port, frame_of(make_event(HEARTBEAT, 0, 0)), 200ms));
    std::vector<uint8_t> big(600, 0);
    EXPECT_FALSE(udp_exchange(discovery_port, big, 200ms));
    auto probe = frame_of(make_event(DISCOVER, 0, 0, lum_discover_param{LUM_DISCOVER_MAGIC}));
    EXPECT_TRUE(udp_exchange(discovery_port, probe, 1000ms));
}

TEST(Discovery, TakenPortLeavesTheRestWorking) {
    // The blocker binds the discovery port on every address before the server starts, and it stays
    // bound until the server's scope has ended.
    int blocker = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(discovery_port);
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    {
        running_server server;
        EXPECT_TRUE(server.wait_log("Failed to bind any discovery port"));
        session_client c(server.session);
        EXPECT_NE(c.authorize(), 0u);
        // SIGINT must still give exit status 0 even though discovery never started.
        EXPECT_EQ(server.process->stop(SIGINT), 0);
    }
    close(blocker);
}

TEST(Discovery, StopEndsTheBlockedThreadPromptly) {
    running_server server;
    ASSERT_TRUE(server.wait_log("Discovery server listening"));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(server.process->stop(SIGTERM), 0);
    // Generous bound: a thread left blocked in recvfrom would hang the stop for good.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

} // namespace

/*
 * Runs the lumctl command-line binary as a shell child against a server started for each test, and
 * checks its exit status and combined output. The Lumctl fixture owns a fresh running_server, and
 * its session() and http() helpers build the flags that point lumctl at that server's loopback
 * ports. Some checks also wait on the server's log, to show that a command reached the server and
 * not only that lumctl exited with 0.
 */
#include "server_fixture.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {

using namespace lumtest;

struct cli_result {
    int status;
    std::string out;
};

cli_result lumctl(const std::string& args) {
    // Stderr is merged into the captured text so error messages can be searched like normal
    // output, and stdin comes from /dev/null so any confirmation prompt reads end of input instead
    // of blocking the test.
    std::string cmd = std::string(LUMCTL_BIN) + " " + args + " 2>&1 </dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    size_t n;
    // fread returns 0 at end of stream, which comes once lumctl exits and its end of the pipe
    // closes.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int st = pclose(p);
    // A child that ended by a signal reports -1, so it can never match an expected status such as
    // 0, 1 or 2.
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

class Lumctl : public testing::Test {
  protected:
    running_server server;
    std::string session() const { return "--port " + std::to_string(server.session); }
    std::string http() const { return "--http 127.0.0.1:" + std::to_string(server.http); }
};

TEST_F(Lumctl, StatusConfigAndPing) {
    auto r = lumctl("status " + http());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("server_status: RUNNING"), std::string::npos) << r.out;
    EXPECT_NE(lumctl("status --json " + http()).out.find("\"server_status\":\"RUNNING\""),
              std::string::npos);
    // The value set here is read back by config get below, so these two calls must stay in this
    // order.
    r = lumctl("config set input.clipboard_paste_key=ctrl_v " + http());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(lumctl("config get " + http()).out.find("input.clipboard_paste_key=ctrl_v"),
              std::string::npos);
    r = lumctl("ping --count 2 " + session());
    EXPECT_EQ(r.status, 0) << r.out;
    // With --count 2 the output must hold a second heartbeat line, showing that more than one
    // round trip took place.
    EXPECT_NE(r.out.find("heartbeat 2:"), std::string::npos);
}

TEST_F(Lumctl, SessionCommandsReachTheServer) {
    EXPECT_EQ(lumctl("move 3 -2 " + session()).status, 0);
    EXPECT_EQ(lumctl("key F5 --mods ctrl,shift " + session()).status, 0);
    EXPECT_EQ(lumctl("click left --double " + session()).status, 0);
    EXPECT_EQ(lumctl("scroll down 2 " + session()).status, 0);
    EXPECT_EQ(lumctl("type 'héllo' " + session()).status, 0);
    // Exit status 0 only shows that lumctl ran; these log lines show that the server processed the
    // events.
    EXPECT_TRUE(server.wait_log("Processing event type: 4"));
    EXPECT_TRUE(server.wait_log("Processing event type: 5"));
    EXPECT_TRUE(server.wait_log("Mouse wheel amount=2, direction=down"));
}

TEST_F(Lumctl, DiscoverFindsTheServer) {
    // The fixture only waits for the HTTP listener, so this test waits for the discovery line
    // before probing.
    ASSERT_TRUE(server.wait_log("Discovery server listening"));
    auto r = lumctl("discover --timeout 500");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("session port " + std::to_string(server.session)), std::string::npos);
}

TEST_F(Lumctl, ClearErrorsAndStatuses) {
    auto r = lumctl("key NoSuchKey " + session());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("unknown key 'NoSuchKey'"), std::string::npos);
    // free_port yields a port that nothing listens on, so the connect is refused and lumctl exits
    // with 1.
    r = lumctl("ping --port " + std::to_string(free_port()));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Connection refused"), std::string::npos);
    r = lumctl("ping --version 0 " + session());
    EXPECT_NE(r.status, 0);
    r = lumctl("power sleep " + session()); // no confirmation on stdin: cancelled
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("cancelled"), std::string::npos);
    // The cancelled command must not reach the server, so no processing line for that event type
    // may appear in the log.
    EXPECT_FALSE(server.log_has("Processing event type: 9"));
    r = lumctl("move --help");
    EXPECT_EQ(r.status, 0);
    // The help for move lists --version, the same option that the failing ping above uses.
    EXPECT_NE(r.out.find("--version"), std::string::npos);
}

} // namespace

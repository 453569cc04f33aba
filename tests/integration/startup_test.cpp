/*
 * Runs the server binary with configurations that must fail or succeed at startup, and checks exit
 * status, messages and the log file. StartupFailure is a table of start_case entries: a config
 * text whose {dir} marker replace_dir fills with the test's temporary folder, plus the message
 * expected on stdout or stderr. The Startup tests cover a missing or unusable config path, help
 * and version, log directory creation and the OFF level. Lifecycle checks the ordered state-change
 * lines on shutdown by SIGINT and by SIGTERM, and what happens when a second server finds one of
 * its ports already held by a first.
 */
#include "test_support.h"

#include <csignal>
#include <gtest/gtest.h>
#include <ostream>

namespace {

using namespace lumtest;

struct start_case {
    const char* name;
    std::string config; // {dir} is replaced by the test's folder
    std::string message;
    bool on_stderr;
    // Lets gtest print a failing parameter by its case name instead of dumping the struct's bytes.
    friend void PrintTo(const start_case& c, std::ostream* os) { *os << c.name; }
};

class StartupFailure : public testing::TestWithParam<start_case> {};

std::string replace_dir(std::string text, const std::string& dir) {
    // Replaces every occurrence, searching again from the start each time; 5 is the length of
    // "{dir}".
    for (size_t p; (p = text.find("{dir}")) != std::string::npos;)
        text.replace(p, 5, dir);
    return text;
}

TEST_P(StartupFailure, EndsWithMessageAndStatusOne) {
    temp_dir d;
    write_file(d.file("s.conf"), replace_dir(GetParam().config, d.path));
    auto r = run_server({d.file("s.conf")});
    EXPECT_EQ(r.status, 1);
    // Cases where the logger itself cannot start expect their message on stderr; the others expect
    // it on stdout, where use_console=1 sends log lines.
    const std::string& where = GetParam().on_stderr ? r.err : r.out;
    EXPECT_NE(where.find(GetParam().message), std::string::npos) << r.out << r.err;
}

// With console logging on and the system log off, startup messages reach stdout, where run_server
// captures them in r.out.
const std::string logger = "[logger]\nuse_console=1\nuse_system_log=0\n";
// These addresses parse, so a case that includes them fails at the next missing or bad section.
const std::string good_session = "[session]\nlistener=127.0.0.1:1\n";
const std::string good_command = "[command]\nlistener=127.0.0.1:2\n";

// Each case adds one more valid section than the one before, so the failure moves from session to
// command to http. The last two break the logger instead: an empty file name, and a log path under
// s.conf, which is a file and cannot hold a directory.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupFailure,
    testing::Values(
        start_case{"no_session", logger, "[FATAL] Failed to resolve the session listen address.",
                   false},
        start_case{"empty_session", logger + "[session]\nlistener=\n",
                   "[FATAL] Failed to resolve the session listen address.", false},
        start_case{"ipv6_session", logger + "[session]\nlistener=[::1]:45100\n",
                   "[ERROR] Failed to parse the session listen address '[::1]:45100'.", false},
        start_case{"no_command", logger + good_session,
                   "[FATAL] Failed to resolve the command listen address.", false},
        start_case{"bad_command", logger + good_session + "[command]\nlistener=nonsense\n",
                   "[ERROR] Failed to parse the command listen address 'nonsense'.", false},
        start_case{"no_http", logger + good_session + good_command,
                   "[FATAL] Failed to resolve the http listen address.", false},
        start_case{"bad_http", logger + good_session + good_command + "[http]\nlistener=host:80\n",
                   "[ERROR] Failed to parse the http listen address 'host:80'.", false},
        start_case{"empty_log_file", "[logger]\nfile=\n", "Failed to initialize logger\n", true},
        start_case{"log_dir_blocked", "[logger]\nfile={dir}/s.conf/x/server.log\n",
                   "Failed to create log directory for: ", true}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(Startup, MissingFileAndDirectoryArguments) {
    auto r = run_server({"/nonexistent/server.conf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("[FATAL] Failed to resolve the path for the configuration file."),
              std::string::npos);
    temp_dir d;
    // A folder given as the config path resolves but then fails to parse, so the message names the
    // folder.
    r = run_server({d.path});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Failed to parse the configuration file '" + d.path + "'."),
              std::string::npos);
}

TEST(Startup, HelpAndVersion) {
    auto r = run_server({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage:"), std::string::npos);
    r = run_server({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("lum-server "), std::string::npos);
}

TEST(Startup, LogFileDirectoryIsCreatedAndLevelOffSilences) {
    temp_dir d;
    uint16_t s = free_port(), c = free_port(), h = free_port();
    std::string conf = server_config(d.path, s, c, h);
    // 11 and 15 are the lengths of "level=TRACE" and "logs/server.log", exactly as server_config
    // writes them.
    conf.replace(conf.find("level=TRACE"), 11, "level=OFF");
    conf.replace(conf.find("logs/server.log"), 15, "deep/er/server.log");
    write_file(d.file("s.conf"), conf);
    server_process p({d.file("s.conf")});
    ASSERT_TRUE(wait_listening(s)); // nothing is logged: wait for the port instead
    EXPECT_EQ(p.stop(SIGINT), 0);
    EXPECT_TRUE(file_exists(d.path + "/deep/er/server.log"));
    // The log file and its nested folders are created, yet level OFF leaves the file empty.
    EXPECT_EQ(read_file(d.path + "/deep/er/server.log"), "");
}

class Lifecycle : public testing::TestWithParam<int> {};

TEST_P(Lifecycle, FourStateLinesAndExitZero) {
    temp_dir d;
    write_file(d.file("s.conf"), server_config(d.path, free_port(), free_port(), free_port()));
    server_process p({d.file("s.conf")});
    // Waiting for RUNNING first makes sure the signal arrives after startup, so the shutdown lines
    // can be checked.
    ASSERT_TRUE(p.wait_for_output("Server state changed: INIT -> RUNNING"));
    EXPECT_EQ(p.stop(GetParam()), 0);
    std::string log = read_file(d.path + "/logs/server.log");
    std::vector<std::string> lines = {"Server state changed: INIT -> INIT",
                                      "Server state changed: INIT -> RUNNING",
                                      "[DEBUG] Stopping...",
                                      "Server state changed: RUNNING -> STOPPING",
                                      "[DEBUG] Stopped",
                                      "Server state changed: STOPPING -> STOPPED"};
    // Each search starts where the previous line was found, so the six lines must appear in this
    // order.
    size_t pos = 0;
    for (const auto& l : lines) {
        size_t at = log.find(l, pos);
        ASSERT_NE(at, std::string::npos) << l << "\n" << log;
        pos = at;
    }
    // The MAC list is logged at TRACE, which the config from server_config enables.
    EXPECT_NE(log.find("[TRACE] MACs "), std::string::npos);
    EXPECT_NE(log.find("Server starting with config file: " + d.file("s.conf")), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, Lifecycle, testing::Values(SIGINT, SIGTERM));

TEST(Lifecycle, SessionPortInUseStopsWithMinusOne) {
    temp_dir d;
    uint16_t s = free_port();
    write_file(d.file("a.conf"), server_config(d.path + "/a", s, free_port(), free_port()));
    write_file(d.file("b.conf"), server_config(d.path + "/b", s, free_port(), free_port()));
    server_process first({d.file("a.conf")});
    ASSERT_TRUE(first.wait_for_output("Session server listening"));
    server_process second({d.file("b.conf")});
    // The -1 in the test name shows up as 255, because an exit status is cut to its low 8 bits.
    EXPECT_EQ(second.wait_exit(), 255);
    EXPECT_NE(second.output().find("[DEBUG] Stopped"), std::string::npos);
    // A server that cannot take the session port logs Stopped but never passes through STOPPING.
    EXPECT_EQ(second.output().find("STOPPING"), std::string::npos);
}

TEST(Lifecycle, HttpPortInUseStopsEverything) {
    temp_dir d;
    uint16_t h = free_port();
    write_file(d.file("a.conf"), server_config(d.path + "/a", free_port(), free_port(), h));
    write_file(d.file("b.conf"), server_config(d.path + "/b", free_port(), free_port(), h));
    server_process first({d.file("a.conf")});
    ASSERT_TRUE(first.wait_for_output("HTTP server listening"));
    server_process second({d.file("b.conf")});
    EXPECT_EQ(second.wait_exit(), 255);
    EXPECT_NE(second.output().find("[ERROR] Failed to start HTTP server"), std::string::npos);
    // The first server must be untouched by the second one's failure and still stop with status 0.
    EXPECT_EQ(first.stop(SIGTERM), 0);
}

TEST(Lifecycle, CommandPortInUseStopsWithMinusOne) {
    temp_dir d;
    uint16_t c = free_port();
    write_file(d.file("a.conf"), server_config(d.path + "/a", free_port(), c, free_port()));
    write_file(d.file("b.conf"), server_config(d.path + "/b", free_port(), c, free_port()));
    server_process first({d.file("a.conf")});
    ASSERT_TRUE(first.wait_for_output("Command server listening"));
    server_process second({d.file("b.conf")});
    EXPECT_EQ(second.wait_exit(), 255);
    EXPECT_NE(second.output().find("Can't start command server."), std::string::npos)
        << second.output();
}

} // namespace

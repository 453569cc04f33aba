/*
 * Checks how the server carries out power control requests by running a copy of the server binary
 * from a temporary home that holds scripts/ and scripts/linux/. The fake systemctl and every test
 * script append a line to one record file, so the file's content shows which handlers ran and in
 * what order. run_control starts the server, authorizes a session client, sends one CONTROL event
 * with the given operation, and returns the record once the reply has arrived.
 */
#include "server_fixture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace lumtest;
namespace fs = std::filesystem;

// The server copied into a folder whose name has spaces and quotes, with recording scripts
// beside it and a recording systemctl first on PATH: nothing real is ever powered off.
class Power : public testing::Test {
  protected:
    void SetUp() override {
        home = dir.path + "/my \"odd\" folder";
        fs::create_directories(home + "/scripts/linux");
        fs::create_directories(dir.path + "/bin");
        // The tests expect scripts to be looked up beside the executable, so the binary must sit
        // in home and not in the build folder.
        fs::copy_file(LUM_SERVER_BIN, home + "/lum-server");
        record = dir.file("calls");
        // $* records the arguments, so a call with reboot appends the line "systemctl reboot".
        write_script(dir.path + "/bin/systemctl",
                     "echo \"systemctl $*\" >> '" + record + "'\nexit 0\n");
    }

    void write_script(const std::string& path, const std::string& body) {
        write_file(path, "#!/bin/sh\n" + body);
        // The execute bit is needed so the file can be run directly through its #! line.
        chmod(path.c_str(), 0755);
    }

    std::string run_control(int32_t op) {
        uint16_t s = free_port();
        write_file(dir.file("s.conf"), server_config(dir.path, s, free_port(), free_port()));
        // Prepending the fake bin folder makes the fake systemctl win the PATH lookup over any
        // real one.
        std::string path = dir.path + "/bin:" + std::string(getenv("PATH"));
        server_process p({dir.file("s.conf")}, {{"PATH", path}, {"RS_NULL_INPUT", "1"}},
                         home + "/lum-server");
        EXPECT_TRUE(p.wait_for_output("HTTP server listening"));
        session_client c(s);
        uint32_t uid = c.authorize();
        // The operation number is the only variable part of the request; uid comes from the
        // authorize step just before.
        c.send(make_event(CONTROL, uid, 1, lum_common_param{op, 0}));
        auto r = c.receive(std::chrono::milliseconds(5000));
        EXPECT_TRUE(r);
        if (r) {
            EXPECT_EQ(r->type, CONTROL);
            EXPECT_FALSE(r->has_params());
        }
        // The record is read only after the reply, so anything the handlers wrote before the
        // server answered is included.
        return read_file(record);
    }

    temp_dir dir;
    std::string home;
    std::string record;
};

TEST_F(Power, ScriptBesideTheExecutableRuns) {
    write_script(home + "/scripts/sleep.sh", "echo sleep-script >> '" + dir.file("calls") + "'\n");
    // Operation 3 runs sleep.sh, and with that script exiting 0 nothing else is recorded.
    EXPECT_EQ(run_control(3), "sleep-script\n");
}

TEST_F(Power, FailingScriptFallsThroughToLinuxFolderThenBuiltin) {
    write_script(home + "/scripts/restart.sh",
                 "echo first >> '" + dir.file("calls") + "'\nexit 1\n");
    write_script(home + "/scripts/linux/restart.sh",
                 "echo second >> '" + dir.file("calls") + "'\nexit 2\n");
    // Both scripts exit non-zero, so the server moves on to the next handler: the top scripts
    // folder, then scripts/linux, then systemctl reboot.
    EXPECT_EQ(run_control(2), "first\nsecond\nsystemctl reboot\n");
}

TEST_F(Power, NoScriptsUsesBuiltin) {
    EXPECT_EQ(run_control(1), "systemctl poweroff\n");
}

} // namespace

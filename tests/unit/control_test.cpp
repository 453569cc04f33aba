/*
 * Tests the CONTROL handler with the power command runner replaced by fake_runner, which records
 * each command line and returns exit codes queued in g_statuses. Each op first tries the two
 * scripts next to the executable and then a systemctl command. The tests check the order of these
 * attempts, the stop at the first success, and that a reply without parameters is sent whatever
 * the outcome.
 */
#include "handler_fixture.h"
#include "lum_power_script.h"
#include "platform/lum_platform.h"
#include "test_support.h"

namespace {

using lumtest::make_event;

std::vector<std::string> g_runs;
std::vector<int> g_statuses;

// Joins argv with spaces for comparison; when the queue is empty it returns 1, so any call without
// a queued status counts as a failure.
int fake_runner(const std::vector<std::string>& argv) {
    std::string line;
    for (const auto& a : argv)
        line += (line.empty() ? "" : " ") + a;
    g_runs.push_back(line);
    if (g_statuses.empty())
        return 1;
    int s = g_statuses.front();
    g_statuses.erase(g_statuses.begin());
    return s;
}

class Control : public lumtest::HandlerTest {
  protected:
    void SetUp() override {
        HandlerTest::SetUp();
        g_runs.clear();
        g_statuses.clear();
        // The runner is global, so SetUp installs the fake and TearDown puts back the default by
        // passing nullptr; add_client(3) gives a client the dispatcher accepts, unlike
        // add_client(0).
        lum_power_set_runner(fake_runner);
        client = add_client(3);
    }
    void TearDown() override {
        lum_power_set_runner(nullptr);
        HandlerTest::TearDown();
    }
    lum_event_ptr control(int32_t op) {
        // index goes up on every call because the dispatcher discards requests whose index is not
        // above the last one.
        return dispatch(make_event(CONTROL, client->uid, ++index, lum_common_param{op, 0}), client);
    }
    static std::string exe_dir() {
        std::string exe = *lum_platform_executable_path();
        return exe.substr(0, exe.rfind('/'));
    }
    lum_client* client = nullptr;
    uint32_t index = 0;
};

TEST_F(Control, NoScriptsFallsBackToSystemCommand) {
    // Both scripts exit 127, the shell's code for a missing command, and the built-in exits 0; op
    // 2 leads to the reboot command.
    g_statuses = {127, 127, 0};
    auto r = control(2);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->has_params());
    EXPECT_EQ(r->kind, RESPONSE);
    ASSERT_EQ(g_runs.size(), 3u);
    EXPECT_EQ(g_runs[0], "/bin/sh " + exe_dir() + "/scripts/restart.sh");
    EXPECT_EQ(g_runs[1], "/bin/sh " + exe_dir() + "/scripts/linux/restart.sh");
    EXPECT_EQ(g_runs[2], "systemctl reboot");
    EXPECT_TRUE(log.has("Restart request received"));
}

TEST_F(Control, FirstScriptThatSucceedsEndsIt) {
    g_statuses = {0};
    ASSERT_TRUE(control(3));
    EXPECT_EQ(g_runs.size(), 1u);
    g_runs.clear();
    // The first script fails and the second succeeds, so the systemctl fallback never runs.
    g_statuses = {1, 0};
    ASSERT_TRUE(control(1));
    EXPECT_EQ(g_runs.size(), 2u);
}

TEST_F(Control, FailingBuiltinIsWarnedAndStillAnswered) {
    // Op 1 falls back to poweroff and op 3 to suspend; a nonzero status from the built-in is
    // logged with its code, but the reply is still sent.
    g_statuses = {1, 1, 5};
    ASSERT_TRUE(control(1));
    EXPECT_EQ(g_runs.back(), "systemctl poweroff");
    EXPECT_TRUE(log.has("Shutdown command returned code 5"));
    g_statuses = {1, 1, 3};
    control(3);
    EXPECT_EQ(g_runs.back(), "systemctl suspend");
    EXPECT_TRUE(log.has("Sleep command returned code 3"));
}

TEST_F(Control, UnknownOpAndMissingParameters) {
    // Ops 0 and 4 fall outside 1 to 3, so they run nothing but still get a reply without
    // parameters; an event with no parameters gets no reply at all.
    for (int op : {0, 4}) {
        auto r = control(op);
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->has_params());
        EXPECT_TRUE(log.has("Unknown CONTROL op: " + std::to_string(op)));
    }
    EXPECT_TRUE(g_runs.empty());
    EXPECT_FALSE(dispatch(make_event(CONTROL, client->uid, ++index), client));
    EXPECT_TRUE(log.has("CONTROL event missing parameters"));
}

} // namespace

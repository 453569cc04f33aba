// A running server binary on loopback ports of its own, for end-to-end tests.
#pragma once

#include "test_support.h"

#include <gtest/gtest.h>
#include <memory>

namespace lumtest {

struct running_server {
    explicit running_server(const std::string& extra_config = "",
                            std::map<std::string, std::string> env = {{"RS_NULL_INPUT", "1"}}) {
        session = free_port();
        command = free_port();
        http = free_port();
        write_file(dir.file("server.conf"),
                   server_config(dir.path, session, command, http, extra_config));
        process = std::make_unique<server_process>(
            std::vector<std::string>{dir.file("server.conf")}, env);
        EXPECT_TRUE(process->wait_for_output("HTTP server listening")) << process->output();
    }
    std::string log() const { return read_file(dir.path + "/logs/server.log"); }
    bool log_has(const std::string& s) const { return log().find(s) != std::string::npos; }
    // Waits until the log holds s (the server writes asynchronously to the test).
    bool wait_log(const std::string& s, int ms = 3000) {
        return process->wait_for_output(s, std::chrono::milliseconds(ms));
    }

    temp_dir dir;
    uint16_t session = 0, command = 0, http = 0;
    std::unique_ptr<server_process> process;
};

} // namespace lumtest

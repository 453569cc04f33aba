// In-process fixture for the dispatcher and handlers: a registry with real connections
// (socket pairs) and the recording backend.
#pragma once

#include "input/facade.h"
#include "lum_logger.h"
#include "lum_mouse_throttle.h"
#include "lum_server.h"
#include "lum_server_handler.h"
#include "rs_fake.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace lumtest {

// Captures every log line written during a test.
class log_capture {
  public:
    log_capture() {
        path_ = "/tmp/lum_handler_log_" + std::to_string(getpid()) + ".log";
        std::remove(path_.c_str());
        lum_logger_config c;
        c.level = LUM_LOG_TRACE;
        c.file = path_;
        c.use_console = 0;
        c.max_file_size = ~0ull;
        handle_ = lum_logger_init(&c);
    }
    ~log_capture() {
        handle_.reset();
        std::remove(path_.c_str());
    }
    std::string text() const;
    bool has(const std::string& s) const { return text().find(s) != std::string::npos; }

  private:
    std::string path_;
    std::unique_ptr<lum_logger> handle_;
};

class HandlerTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // A registered client with a live connection; authorized with the given version.
    lum_client* add_client(uint32_t version);
    lum_event_ptr dispatch(const lum_event& ev, lum_client* client);
    std::vector<std::string>& calls() { return rs_fake_calls(); }

    log_capture log;
    std::vector<int> peer_fds;
};

} // namespace lumtest

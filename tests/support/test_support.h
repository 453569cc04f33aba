// Helpers shared by the tests: temporary folders, free ports, the server process, frames.
#pragma once

#include "lum_event.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <vector>

namespace lumtest {

// A fresh directory, removed with everything in it.
struct temp_dir {
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

void write_file(const std::string& path, const std::string& text);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// A port nobody listens on right now (TCP and UDP).
uint16_t free_port();

// A configuration text with the given ports on loopback and the log in dir.
std::string server_config(const std::string& dir, uint16_t session, uint16_t command, uint16_t http,
                          const std::string& extra = "");

// The real server binary, started with a configuration path.
class server_process {
  public:
    server_process(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env = {},
                   const std::string& binary = LUM_SERVER_BIN);
    ~server_process();
    // Waits for text to appear in the server's standard output.
    bool wait_for_output(const std::string& text,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // Sends a signal and waits for the exit; the exit status (255 for -1), or -1000 on timeout.
    int stop(int signo);
    // Waits for the process to end on its own, and for the last of its output.
    int wait_exit(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    std::string output();
    int pid() const { return pid_; }

  private:
    int pid_ = -1;
    int out_fd_ = -1;
    // Read all the time: a server blocked on a full pipe would look hung.
    std::thread reader_;
    std::mutex out_lock_;
    std::string out_;
    std::atomic<bool> eof_{false};
    std::optional<int> status_;
};

// Runs the server binary to completion and returns its exit status and output.
struct run_result {
    int status;
    std::string out;
    std::string err;
};
run_result run_server(const std::vector<std::string>& args,
                      const std::string& binary = LUM_SERVER_BIN);

// Frames.
std::vector<uint8_t> frame_of(const lum_event& ev);
lum_event make_event(uint32_t type, uint32_t uid, uint32_t index, lum_event_params params = {},
                     uint32_t kind = REQUEST);
std::vector<uint8_t> hex(const std::string& text);

// A blocking TCP session client on loopback.
class session_client {
  public:
    explicit session_client(uint16_t port, const char* host = "127.0.0.1");
    ~session_client();
    void send(const std::vector<uint8_t>& bytes);
    void send(const lum_event& ev) { send(frame_of(ev)); }
    // The next frame, or none within the timeout.
    std::optional<lum_event>
    receive(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
    // True when the server closed the connection within the timeout.
    bool closed_by_peer(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
    // AUTHORIZE [2, version]; the reply's uid, or 0.
    uint32_t authorize(uint32_t version = 3);
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
    std::vector<uint8_t> pending_;
};

// Waits until something accepts TCP connections on the loopback port.
bool wait_listening(uint16_t port,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// UDP on loopback: send a datagram and wait for one answer.
std::optional<std::vector<uint8_t>> udp_exchange(uint16_t port, const std::vector<uint8_t>& bytes,
                                                 std::chrono::milliseconds timeout,
                                                 const char* from = "127.0.0.1");

// Decodes a whole frame (prefix included).
std::optional<lum_event> decode_frame(const std::vector<uint8_t>& bytes);

} // namespace lumtest

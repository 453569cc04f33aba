#include "xvfb.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lumtest {
namespace {

struct xvfb_server {
    pid_t pid = -1;
    std::string name;

    xvfb_server() {
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe");
        pid = fork();
        if (pid == 0) {
            // Never outlive the test, and never hold the test runner's output pipe open:
            // ctest waits for that pipe to close before it counts a test as finished.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(fds[0]);
            int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24",
                   "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty())
            throw std::runtime_error("Xvfb did not start");
        name = ":" + number;
        setenv("DISPLAY", name.c_str(), 1);
    }

    // Xvfb can take a SIGTERM just before it goes to sleep in its poll and then sleep on
    // with nothing to wake it, so the signal is repeated; after a few seconds it is killed.
    ~xvfb_server() {
        if (pid <= 0)
            return;
        for (int i = 0; i < 300; ++i) {
            if (i % 10 == 0)
                kill(pid, SIGTERM);
            if (waitpid(pid, nullptr, WNOHANG) == pid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

} // namespace

const std::string& xvfb_display() {
    static xvfb_server server;
    return server.name;
}

} // namespace lumtest

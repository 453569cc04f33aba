/*
 * Provides the shared helpers for the integration tests: temporary folders, file input and output,
 * free loopback ports, config text, child server processes, event framing and a blocking TCP
 * session client. server_process forks and execs the binary with stdout and stderr joined on one
 * pipe, and a reader thread appends everything to a buffer that wait_for_output polls; wait_exit
 * and stop record the exit status once. session_client keeps unread bytes in pending_, so
 * lum_frame_take_reply can hand out one whole reply at a time, and it reads from the socket only
 * when no complete frame is buffered.
 */
#include "test_support.h"

#include "lum_frame.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace lumtest {

using namespace std::chrono;

temp_dir::temp_dir() {
    // mkdtemp rewrites the six X characters in place, so the template is copied into a writable,
    // null-terminated buffer.
    std::string tmpl = (std::filesystem::temp_directory_path() / "lumtest.XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path = buf.data();
}

temp_dir::~temp_dir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::filesystem::remove_all(path, ec);
}

void write_file(const std::string& path, const std::string& text) {
    // Replaces any existing content; binary mode writes newlines unchanged.
    std::ofstream f(path, std::ios::binary);
    f << text;
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool file_exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// A port free for both TCP and UDP now. The kernel may hand the same port out again once
// its probe socket is closed, so a port is given to a test only once per process: a test
// that asks for two ports must get two.
uint16_t free_port() {
    static std::mutex lock;
    static std::set<uint16_t> given;
    std::lock_guard g(lock);
    for (int attempt = 0; attempt < 50; ++attempt) {
        int t = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 in the zeroed address lets the kernel choose a free TCP port, which getsockname
        // then reads back.
        bind(t, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(t, reinterpret_cast<sockaddr*>(&a), &len);
        uint16_t port = ntohs(a.sin_port);
        int u = socket(AF_INET, SOCK_DGRAM, 0);
        bool ok = bind(u, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(u);
        close(t);
        // A port that was already handed out is skipped and another one is probed; after 50 tries
        // without a new port the call throws.
        if (ok && given.insert(port).second)
            return port;
    }
    throw std::runtime_error("no free port");
}

std::string server_config(const std::string& dir, uint16_t session, uint16_t command, uint16_t http,
                          const std::string& extra) {
    std::ostringstream s;
    // The log goes to dir/logs/server.log at TRACE level, and the startup tests edit these exact
    // substrings; extra is appended after the http section.
    s << "[logger]\nlevel=TRACE\nfile=" << dir << "/logs/server.log\nuse_console=1\n"
      << "use_system_log=0\n\n[session]\nlistener=127.0.0.1:" << session
      << "\n\n[command]\nlistener=127.0.0.1:" << command
      << "\n\n[http]\nlistener=127.0.0.1:" << http << "\n"
      << extra;
    return s.str();
}

server_process::server_process(const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env,
                               const std::string& binary) {
    int pipefd[2];
    // O_CLOEXEC keeps the pipe out of other children, and the dup2 calls below give this child
    // copies that stay open across exec.
    if (pipe2(pipefd, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlive a crashed test
        dup2(pipefd[1], STDOUT_FILENO);
        dup2(pipefd[1], STDERR_FILENO);
        // setenv here changes only the child's environment, on top of what it inherited.
        for (const auto& [k, v] : env)
            setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(binary.c_str()));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        // Reached only if execv fails; 127 matches the shell's code for a command that could not
        // be run, and _exit skips the parent's copied exit handlers.
        _exit(127);
    }
    // The parent must close its write end, or read would never see end of file after the child
    // exits.
    close(pipefd[1]);
    out_fd_ = pipefd[0];
    reader_ = std::thread([this] {
        char buf[4096];
        ssize_t n;
        while ((n = read(out_fd_, buf, sizeof buf)) > 0) {
            std::lock_guard g(out_lock_);
            out_.append(buf, static_cast<size_t>(n));
        }
        // Set once read returns 0 or an error, which means every byte the child wrote is now in
        // out_.
        eof_ = true;
    });
}

server_process::~server_process() {
    // A child whose status was never collected is killed and reaped, so no server outlives its
    // test object.
    if (!status_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable())
        reader_.join(); // ends when the process is gone and the pipe at its end
    if (out_fd_ >= 0)
        close(out_fd_);
}

bool server_process::wait_for_output(const std::string& text, milliseconds timeout) {
    auto deadline = steady_clock::now() + timeout;
    for (;;) {
        // The whole buffer is searched every 5 ms, so text written before the call also counts.
        if (output().find(text) != std::string::npos)
            return true;
        if (steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(milliseconds(5));
    }
}

int server_process::wait_exit(milliseconds timeout) {
    auto deadline = steady_clock::now() + timeout;
    while (!status_) {
        int st = 0;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            // A death by signal maps to 128 plus the signal number, as shells report it: SIGKILL
            // gives 137.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            break;
        }
        if (steady_clock::now() >= deadline)
            return -1000;
        std::this_thread::sleep_for(milliseconds(5));
    }
    // The reader may still hold the last lines the process wrote before it ended.
    while (!eof_ && steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(5));
    return *status_;
}

int server_process::stop(int signo) {
    if (status_)
        return *status_;
    kill(pid_, signo);
    return wait_exit();
}

std::string server_process::output() {
    std::lock_guard g(out_lock_);
    return out_;
}

run_result run_server(const std::vector<std::string>& args, const std::string& binary) {
    temp_dir d;
    std::string cmd = "'" + binary + "'";
    for (const auto& a : args)
        cmd += " '" + a + "'";
    // Both streams go to files in a temporary folder that is removed on return, after both have
    // been read.
    cmd += " >" + d.file("out") + " 2>" + d.file("err");
    int st = std::system(cmd.c_str());
    run_result r;
    // -1 marks a shell that did not exit normally.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = read_file(d.file("out"));
    r.err = read_file(d.file("err"));
    return r;
}

std::vector<uint8_t> frame_of(const lum_event& ev) {
    std::vector<uint8_t> out;
    if (lum_serialize_event(&ev, out) < 0)
        throw std::runtime_error("serialize failed");
    return out;
}

lum_event make_event(uint32_t type, uint32_t uid, uint32_t index, lum_event_params params,
                     uint32_t kind) {
    lum_event ev;
    ev.type = type;
    ev.uid = uid;
    ev.index = index;
    ev.kind = kind;
    ev.params = std::move(params);
    // params_size is always derived from the params, so callers never set it by hand.
    ev.params_size = lum_params_size_of(ev.params);
    return ev;
}

std::vector<uint8_t> hex(const std::string& text) {
    std::vector<uint8_t> out;
    std::istringstream in(text);
    std::string byte;
    while (in >> byte)
        out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
    return out;
}

std::optional<lum_event> decode_frame(const std::vector<uint8_t>& bytes) {
    lum_package_size sizes;
    // The 8-byte header must be present before the sizes can be read from it.
    if (bytes.size() < 8)
        return std::nullopt;
    sizes = lum_package_size_from(bytes.data());
    // The buffer must be exactly total_size plus 4 bytes long, so both short and padded buffers
    // are refused; the event body starts after the 8-byte header.
    if (sizes.total_size + 4u != bytes.size())
        return std::nullopt;
    lum_event ev;
    if (lum_parse_reply_bytes(bytes.data() + 8, sizes, &ev) != 0)
        return std::nullopt;
    return ev;
}

session_client::session_client(uint16_t port, const char* host) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, host, &a.sin_addr);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error(std::string("connect failed: ") + std::strerror(errno));
    int one = 1;
    // TCP_NODELAY sends each small write at once instead of holding it to merge with the next.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

session_client::~session_client() {
    if (fd_ >= 0)
        close(fd_);
}

void session_client::send(const std::vector<uint8_t>& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would kill the test process.
        ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0)
            throw std::runtime_error("send failed");
        off += static_cast<size_t>(n);
    }
}

std::optional<lum_event> session_client::receive(milliseconds timeout) {
    auto deadline = steady_clock::now() + timeout;
    for (;;) {
        std::optional<lum_event> ev;
        // A reply already buffered by an earlier read is returned before the socket is touched, so
        // two frames that arrived together come out of two calls.
        if (lum_frame_take_reply(pending_, ev))
            return ev;
        auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        // A timeout and a poll error both yield no event.
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            return std::nullopt;
        uint8_t buf[4096];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        // A closed or failed connection also yields no event, even if a partial frame is buffered.
        if (n <= 0)
            return std::nullopt;
        pending_.insert(pending_.end(), buf, buf + n);
    }
}

bool session_client::closed_by_peer(milliseconds timeout) {
    auto deadline = steady_clock::now() + timeout;
    for (;;) {
        auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            return false;
        uint8_t buf[4096];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        // Data the server sends is read and dropped; only a recv of zero or less, meaning closed
        // or reset, counts as closed.
        if (n <= 0)
            return true;
    }
}

uint32_t session_client::authorize(uint32_t version) {
    send(make_event(AUTHORIZE, 0, 0, lum_authorize_param{2, version}));
    auto reply = receive();
    // Any reply that is missing, not an AUTHORIZE, or not authorized yields 0 instead of a uid.
    if (!reply || reply->type != AUTHORIZE)
        return 0;
    auto* p = reply->param<lum_authorize_response_param>();
    return p != nullptr && p->authorized ? p->uid : 0;
}

bool wait_listening(uint16_t port, milliseconds timeout) {
    auto deadline = steady_clock::now() + timeout;
    while (steady_clock::now() < deadline) {
        try {
            // A successful connect is enough, and the probe socket closes as it leaves scope.
            session_client probe(port);
            return true;
        } catch (const std::runtime_error&) {
            std::this_thread::sleep_for(milliseconds(10));
        }
    }
    return false;
}

std::optional<std::vector<uint8_t>> udp_exchange(uint16_t port, const std::vector<uint8_t>& bytes,
                                                 milliseconds timeout, const char* from) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    inet_pton(AF_INET, from, &src.sin_addr);
    // Binding to from chooses the source address the server sees, and port 0 lets the kernel pick
    // the port.
    bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&dst), sizeof dst);
    pollfd p{fd, POLLIN, 0};
    std::optional<std::vector<uint8_t>> out;
    // Only one datagram is awaited: an empty datagram comes back as an empty vector, while a
    // timeout gives nullopt.
    if (poll(&p, 1, static_cast<int>(timeout.count())) > 0) {
        std::vector<uint8_t> buf(65536);
        ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n >= 0) {
            buf.resize(static_cast<size_t>(n));
            out = std::move(buf);
        }
    }
    close(fd);
    return out;
}

} // namespace lumtest

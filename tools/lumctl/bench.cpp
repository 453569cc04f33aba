// The load benchmark: many sessions streaming pointer motion, heartbeat round trips measured.
#include "lumctl.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumctl {
namespace {

using namespace std::chrono;
using clock_type = steady_clock;

constexpr auto heartbeat_every = milliseconds(100);

struct result {
    uint64_t moves = 0;
    std::vector<double> rtt_us;
    double seconds = 0;
    double drained_seconds = 0; // until every session had its moves handled
};

// A heartbeat answered on a session means every move sent before it has been handled.
void drain(std::vector<std::unique_ptr<session>>& clients,
           std::vector<std::optional<clock_type::time_point>>& beat_sent) {
    for (size_t i = 0; i < clients.size(); ++i) {
        if (beat_sent[i])
            clients[i]->wait_reply(HEARTBEAT);
        clients[i]->send(HEARTBEAT);
        clients[i]->wait_reply(HEARTBEAT);
    }
}

// utime + stime of a process, in seconds.
double cpu_seconds(int pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t close = s.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(s.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stod(field);
        if (i == 15)
            stime = std::stod(field);
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long rss_kib(int pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

result load(const endpoint& server, const bench_options& opt, bool moves) {
    std::vector<std::unique_ptr<session>> clients;
    for (int i = 0; i < opt.clients; ++i)
        clients.push_back(std::make_unique<session>(server, 3, milliseconds(5000)));
    int udp = -1;
    sockaddr_in cmd{};
    if (moves && opt.udp) {
        udp = socket(AF_INET, SOCK_DGRAM, 0);
        cmd.sin_family = AF_INET;
        cmd.sin_port = htons(opt.command_port);
        inet_pton(AF_INET, server.host.c_str(), &cmd.sin_addr);
    }
    result r;
    auto interval = duration_cast<nanoseconds>(duration<double>(1.0 / opt.rate));
    auto start = clock_type::now();
    auto end = start + duration_cast<nanoseconds>(duration<double>(opt.seconds));
    std::vector<clock_type::time_point> next_move(clients.size(), start);
    std::vector<clock_type::time_point> next_beat(clients.size(), start);
    std::vector<std::optional<clock_type::time_point>> beat_sent(clients.size());
    std::vector<uint32_t> udp_index(clients.size(), 1000000);
    std::vector<uint8_t> bytes;
    // Built once: the generator's own work per round must stay small next to the server's.
    std::vector<pollfd> fds;
    for (auto& c : clients)
        fds.push_back({c->fd(), POLLIN, 0});
    while (clock_type::now() < end) {
        auto now = clock_type::now();
        for (size_t i = 0; i < clients.size(); ++i) {
            if (moves && now >= next_move[i]) {
                int32_t dx = (r.moves % 2 == 0) ? 100 : -100;
                if (udp >= 0) {
                    lum_event ev;
                    ev.type = MOUSE_MOVE;
                    ev.kind = REQUEST;
                    ev.uid = clients[i]->uid();
                    ev.index = ++udp_index[i];
                    ev.params = lum_common_param{dx, 0};
                    ev.params_size = LUM_COMMON_PARAM_SIZE;
                    lum_serialize_event(&ev, bytes);
                    sendto(udp, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&cmd),
                           sizeof cmd);
                } else {
                    clients[i]->send(MOUSE_MOVE, lum_common_param{dx, 0});
                }
                ++r.moves;
                next_move[i] += interval;
            }
            if (!beat_sent[i] && now >= next_beat[i]) {
                clients[i]->send(HEARTBEAT);
                beat_sent[i] = clock_type::now();
                next_beat[i] = now + heartbeat_every;
            }
        }
        poll(fds.data(), fds.size(), 1);
        for (size_t i = 0; i < clients.size(); ++i) {
            if ((fds[i].revents & POLLIN) == 0 || !beat_sent[i])
                continue;
            clients[i]->wait_reply(HEARTBEAT);
            r.rtt_us.push_back(
                duration<double, std::micro>(clock_type::now() - *beat_sent[i]).count());
            beat_sent[i].reset();
        }
    }
    r.seconds = duration<double>(clock_type::now() - start).count();
    drain(clients, beat_sent);
    r.drained_seconds = duration<double>(clock_type::now() - start).count();
    if (udp >= 0)
        close(udp);
    return r;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

} // namespace

int run_bench(const bench_options& opt) {
    double cpu0 = opt.server_pid > 0 ? cpu_seconds(opt.server_pid) : 0;
    result r = load(opt.server, opt, true);
    double cpu = opt.server_pid > 0 ? cpu_seconds(opt.server_pid) - cpu0 : 0;
    double p50 = percentile(r.rtt_us, 0.5), p99 = percentile(r.rtt_us, 0.99);
    std::printf("clients %d, rate %.0f/s each, %.1f s, %s\n", opt.clients, opt.rate, r.seconds,
                opt.udp ? "udp" : "tcp");
    std::printf("moves sent      %.0f/s\n", static_cast<double>(r.moves) / r.seconds);
    if (!opt.udp) // datagrams may be dropped; only the stream tells what was handled
        std::printf("moves handled   %.0f/s (all %llu handled %.0f ms after the last was sent)\n",
                    static_cast<double>(r.moves) / r.drained_seconds,
                    static_cast<unsigned long long>(r.moves),
                    (r.drained_seconds - r.seconds) * 1000.0);
    std::printf("heartbeat rtt   p50 %.0f us, p99 %.0f us (%zu samples)\n", p50, p99,
                r.rtt_us.size());
    if (opt.server_pid > 0) {
        std::printf("server cpu      %.2f s, %.2f us per move\n", cpu,
                    r.moves > 0 ? cpu * 1e6 / static_cast<double>(r.moves) : 0.0);
        std::printf("server rss      %ld KiB\n", rss_kib(opt.server_pid));
    }
    if (opt.echo) {
        result e = load(*opt.echo, opt, false);
        double e50 = percentile(e.rtt_us, 0.5), e99 = percentile(e.rtt_us, 0.99);
        std::printf("echo floor rtt  p50 %.0f us, p99 %.0f us\n", e50, e99);
        if (e50 > 0 && e99 > 0)
            std::printf("ratio to floor  p50 %.2f, p99 %.2f\n", p50 / e50, p99 / e99);
    }
    return 0;
}

} // namespace lumctl

// lumctl: discover servers, drive a session like a phone, read and change the configuration.
#include "lumctl.h"

#include "lum_frame.h"
#include "lum_version.h"

#include <CLI/CLI.hpp>
#include <arpa/inet.h>
#include <cstring>
#include <iostream>
#include <msgpack.hpp>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

using namespace lumctl;
using namespace std::chrono;

namespace {

// Command-line client that acts like a phone toward a server and reads or changes its
// configuration. main registers CLI11 subcommands whose options write into locals and a shared
// common record; since the app requires a single subcommand, the shared fields never conflict.
// Each callback runs inside app.parse through the run wrapper, which stores its exit status in
// result. Session commands open a session, send events and usually finish with settle. HTTP
// commands render the MessagePack answer. discover uses a UDP probe. Thrown errors reach main's
// handlers and become exit statuses.
struct common {
    std::string host = "127.0.0.1";
    uint16_t port = 45100;
    uint32_t version = 3;
    int timeout_ms = 3000;
    std::string http = "127.0.0.1:45103";
    bool json = false;
};

// Every session subcommand binds the same fields of c, so defaults shown in help come from the
// common initialisers.
void add_session_options(CLI::App* sc, common& c) {
    sc->add_option("--host", c.host, "server address")->capture_default_str();
    sc->add_option("--port", c.port, "session port")->capture_default_str();
    sc->add_option("--version", c.version, "protocol version (2 or 3)")
        ->check(CLI::Range(1, 3))
        ->capture_default_str();
    sc->add_option("--timeout", c.timeout_ms, "milliseconds to wait for answers")
        ->capture_default_str();
}

// Only commands that print a MessagePack body get --json. config set prints a fixed word instead.
void add_http_options(CLI::App* sc, common& c, bool json) {
    sc->add_option("--http", c.http, "HTTP control address")->capture_default_str();
    if (json)
        sc->add_flag("--json", c.json, "print JSON");
}

// One exchange with the HTTP control interface; the MessagePack body of its answer.
std::string http_call(const common& c, const std::string& method, const std::string& path,
                      const std::string& body = "") {
    // An --http value without a port gets 45103.
    return http_request(parse_endpoint(c.http, 45103), method, path, body,
                        milliseconds(c.timeout_ms));
}

// session cannot be copied. Returning the constructor's prvalue compiles because C++17 guarantees
// the copy is elided.
session open_session(const common& c) {
    return session(endpoint{c.host, c.port}, c.version, milliseconds(c.timeout_ms));
}

// Makes sure every earlier request of the session has been handled.
void settle(session& s) {
    // The heartbeat goes last. Waiting for its reply keeps the connection open until the server
    // has answered, and wait_reply throws after the timeout if no reply comes.
    s.send(HEARTBEAT);
    s.wait_reply(HEARTBEAT);
}

int do_discover(const std::string& to, bool broadcast, int timeout_ms, uint16_t port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(port);
    if (broadcast) {
        int one = 1;
        // Sending to the broadcast address needs SO_BROADCAST. Without it the kernel refuses the
        // sendto.
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        dst.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    } else if (inet_pton(AF_INET, to.c_str(), &dst.sin_addr) != 1) {
        throw error("--to wants an IPv4 address, not '" + to + "'", 2);
    }
    lum_event probe;
    probe.type = DISCOVER;
    probe.kind = REQUEST;
    probe.params = lum_discover_param{LUM_DISCOVER_MAGIC};
    probe.params_size = LUM_DISCOVER_PARAM_SIZE;
    std::vector<uint8_t> bytes;
    lum_serialize_event(&probe, bytes);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&dst), sizeof dst);
    int found = 0;
    // Collects every answer until the deadline instead of stopping at the first, so a broadcast
    // can list several servers. The poll timeout is recomputed from the deadline on each pass.
    auto deadline = steady_clock::now() + milliseconds(timeout_ms);
    for (;;) {
        auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        // A spent deadline, a poll timeout or a poll error ends the collection.
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        uint8_t buf[512];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        lum_package_size s;
        lum_event ev;
        // Datagrams that fail the frame check or the reply parse are skipped silently. The body is
        // parsed from byte 8 with the size s that the frame check reported.
        if (n < 0 || !lum_frame_check_datagram(buf, static_cast<size_t>(n), &s) ||
            lum_parse_reply_bytes(buf + 8, s, &ev) != 0)
            continue;
        auto* r = ev.param<lum_discover_response_param>();
        if (r == nullptr || r->magic != LUM_DISCOVER_MAGIC)
            continue;
        // The responder sends the port with its bytes exchanged.
        uint16_t session_port = static_cast<uint16_t>((r->port % 256) * 256 + r->port / 256);
        char addr[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &from.sin_addr, addr, sizeof addr);
        std::cout << addr << "\tsession port " << session_port << "\n";
        ++found;
    }
    close(fd);
    // Silence from every server is an error with status 1, even though nothing else failed.
    if (found == 0)
        throw error("no server answered within " + std::to_string(timeout_ms) + " ms");
    return 0;
}

// Packs an array with one map of section, key and value per argument. The split uses the first dot
// and the first equals sign, so "a.b.c=x=y" gives section "a", key "b.c" and value "x=y". "a=b.c"
// is rejected because the dot follows the equals sign.
std::string pack_config_set(const std::vector<std::string>& assignments) {
    msgpack::sbuffer sb;
    msgpack::packer<msgpack::sbuffer> pk(sb);
    pk.pack_array(static_cast<uint32_t>(assignments.size()));
    for (const auto& a : assignments) {
        size_t dot = a.find('.');
        size_t eq = a.find('=');
        if (dot == std::string::npos || eq == std::string::npos || dot > eq)
            throw error("expected SECTION.KEY=VALUE, got '" + a + "'", 2);
        pk.pack_map(3);
        pk.pack(std::string("section"));
        pk.pack(a.substr(0, dot));
        pk.pack(std::string("key"));
        pk.pack(a.substr(dot + 1, eq - dot - 1));
        pk.pack(std::string("value"));
        pk.pack(a.substr(eq + 1));
    }
    return std::string(sb.data(), sb.size());
}

int do_key(const common& c, const std::string& name, const std::string& mods, bool down, bool up) {
    auto code = key_code(name);
    if (!code)
        throw error("unknown key '" + name + "'; try F5, Return, VolumeUp or a character", 2);
    // --down gives 0, --up gives 1, and neither gives 2. CLI11 makes the two flags exclusive.
    int32_t op = down ? 0 : up ? 1 : 2;
    session s = open_session(c);
    s.send(KEYBOARD, lum_keyboard_param{static_cast<int32_t>(*code), op, modifier_bits(mods)});
    settle(s);
    return 0;
}

// The count is at least 1 (checked by Range), so front and back exist. For an even count the
// median is the upper middle: with 4 samples it is the third smallest.
int do_ping(const common& c, int count) {
    session s = open_session(c);
    std::vector<double> rtts;
    for (int i = 0; i < count; ++i) {
        auto t0 = steady_clock::now();
        s.send(HEARTBEAT);
        s.wait_reply(HEARTBEAT);
        double us = duration<double, std::micro>(steady_clock::now() - t0).count();
        rtts.push_back(us);
        std::cout << "heartbeat " << i + 1 << ": " << us << " us\n";
    }
    std::sort(rtts.begin(), rtts.end());
    std::cout << "min " << rtts.front() << " us, median " << rtts[rtts.size() / 2] << " us, max "
              << rtts.back() << " us\n";
    return 0;
}

// Raw terminal while the trackpad runs; restored on every exit path.
struct raw_terminal {
    // The settings to put back on every exit. The constructor fills them before changing anything.
    termios saved{};
    bool active = false;
    // Throws before changing anything when stdin is not a terminal. The destructor then does not
    // run, and nothing needs restoring.
    raw_terminal() {
        if (tcgetattr(STDIN_FILENO, &saved) != 0)
            throw error("trackpad needs a terminal", 2);
        raw_again();
        active = true;
    }
    void restore() {
        if (active)
            tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    }
    // Clears only ICANON and ECHO. Bytes arrive one at a time without Enter and without being
    // echoed, while signal keys keep working.
    void raw_again() {
        termios raw = saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    ~raw_terminal() { restore(); }
};

// Each motion key sends MOUSE_MOVE with the step times 100. h gives -1000, and H gives -5000 on x.
int do_trackpad(const common& c) {
    session s = open_session(c);
    std::cout << "trackpad: arrows or hjkl move (HJKL faster), space clicks, r right-clicks,\n"
                 "u/d scroll, t types a line, q quits\n";
    raw_terminal term;
    auto move = [&](int dx, int dy) { s.send(MOUSE_MOVE, lum_common_param{dx * 100, dy * 100}); };
    for (;;) {
        char ch = 0;
        if (read(STDIN_FILENO, &ch, 1) != 1 || ch == 'q')
            break;
        if (ch == 0x1B) { // arrows: ESC [ A..D
            char seq[2] = {};
            if (read(STDIN_FILENO, seq, 2) != 2 || seq[0] != '[')
                continue;
            // Up, down, right and left arrows become k, j, l and h, and any other final byte is
            // treated as h. Arrows map to lower case, so they always take the small step.
            ch = seq[1] == 'A' ? 'k' : seq[1] == 'B' ? 'j' : seq[1] == 'C' ? 'l' : 'h';
        }
        int step = std::isupper(static_cast<unsigned char>(ch)) ? 50 : 10;
        switch (std::tolower(static_cast<unsigned char>(ch))) {
        case 'h':
            move(-step, 0);
            break;
        case 'l':
            move(step, 0);
            break;
        case 'k':
            move(0, -step);
            break;
        case 'j':
            move(0, step);
            break;
        case ' ':
            s.send(MOUSE_CLICK, lum_common_param{0, 2});
            break;
        case 'r':
            s.send(MOUSE_CLICK, lum_common_param{1, 2});
            break;
        case 'u':
            s.send(MOUSE_SCROLL, lum_common_param{1, 0});
            break;
        case 'd':
            s.send(MOUSE_SCROLL, lum_common_param{1, 1});
            break;
        case 't': {
            // Canonical input and echo come back for the line prompt and are switched off again
            // afterwards. Without this, getline would see raw, unechoed keystrokes.
            term.restore();
            std::cout << "text> " << std::flush;
            std::string line;
            std::getline(std::cin, line);
            if (!line.empty())
                s.send(INPUT_TEXT, lum_text_param{line});
            term.raw_again();
            break;
        }
        default:
            break;
        }
        // Consecutive motion strokes form one gesture. Any other byte, including unknown keys,
        // sends MOUSE_STOP.
        if (std::strchr("hjklHJKL", ch) != nullptr)
            continue; // a stroke of motion: the gesture goes on
        s.send(MOUSE_STOP);
    }
    // Reached on q or end of input. Waits for the server before the terminal is restored and the
    // session closes.
    settle(s);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"lumctl " LUM_VERSION ": find, try and control a lum-server without a phone"};
    app.require_subcommand(1);
    common c;
    int result = 0;
    // Wraps a command so its return value becomes main's exit status. Exceptions thrown inside
    // pass out through app.parse to the handlers below.
    auto run = [&result](const std::function<int()>& fn) {
        return [fn, &result] { result = fn(); };
    };

    std::string to = "127.0.0.1";
    bool broadcast = false;
    int discover_timeout = 1000;
    uint16_t discover_port = 45101;
    auto* discover = app.add_subcommand("discover", "find servers by their discovery probe");
    discover->add_option("--to", to, "address to probe")->capture_default_str();
    discover->add_flag("--broadcast", broadcast, "probe the whole local network instead");
    discover->add_option("--timeout", discover_timeout, "milliseconds to wait")
        ->capture_default_str();
    discover->add_option("--port", discover_port, "discovery port")->capture_default_str();
    // discover has its own timeout and port and ignores the shared common fields.
    discover->callback(
        run([&] { return do_discover(to, broadcast, discover_timeout, discover_port); }));

    auto* status = app.add_subcommand("status", "state, listeners and clients of a server");
    add_http_options(status, c, true);
    status->callback(run([&] {
        std::cout << msgpack_to_text(http_call(c, "GET", "/status"), c.json);
        return 0;
    }));

    auto* cfg = app.add_subcommand("config", "read or change the server's configuration");
    cfg->require_subcommand(1);
    auto* get = cfg->add_subcommand("get", "list every entry");
    add_http_options(get, c, true);
    get->callback(run([&] {
        auto body = http_call(c, "GET", "/config");
        if (c.json) {
            std::cout << msgpack_to_text(body, true);
            return 0;
        }
        // Text mode expects an array of string maps. A missing field prints as empty, because
        // operator[] inserts an empty string.
        auto oh = msgpack::unpack(body.data(), body.size());
        for (auto& e : oh.get().as<std::vector<std::map<std::string, std::string>>>())
            std::cout << e["section"] << "." << e["key"] << "=" << e["value"] << "\n";
        return 0;
    }));
    std::vector<std::string> assignments;
    auto* set = cfg->add_subcommand("set", "change entries (saved; applied at the next start)");
    set->add_option("assignments", assignments, "SECTION.KEY=VALUE")->required();
    add_http_options(set, c, false);
    set->callback(run([&] {
        auto body = http_call(c, "POST", "/config", pack_config_set(assignments));
        auto oh = msgpack::unpack(body.data(), body.size());
        auto m = oh.get().as<std::map<std::string, std::string>>();
        // A missing result field reads as empty and counts as a refusal.
        if (m["result"] != "success")
            throw error("the server refused: " + m["message"]);
        std::cout << "saved\n";
        return 0;
    }));

    int dx = 0, dy = 0;
    auto* move = app.add_subcommand("move", "move the pointer by DX DY pixels");
    add_session_options(move, c);
    move->add_option("dx", dx)->required();
    move->add_option("dy", dy)->required();
    move->callback(run([&] {
        session s = open_session(c);
        // Scales by 100 like the trackpad, then ends the gesture at once.
        s.send(MOUSE_MOVE, lum_common_param{dx * 100, dy * 100});
        s.send(MOUSE_STOP);
        settle(s);
        return 0;
    }));

    std::string button;
    bool dbl = false, down = false, up = false;
    auto* click = app.add_subcommand("click", "click a mouse button");
    add_session_options(click, c);
    click->add_option("button", button, "left, right or middle")
        ->required()
        ->check(CLI::IsMember({"left", "right", "middle"}));
    auto* dbl_flag = click->add_flag("--double", dbl, "double click");
    auto* down_flag = click->add_flag("--down", down, "press only");
    click->add_flag("--up", up, "release only")->excludes(dbl_flag, down_flag);
    dbl_flag->excludes(down_flag);
    click->callback(run([&] {
        int32_t b = button == "left" ? 0 : button == "right" ? 1 : 2;
        // --down gives 0, --up gives 1, --double gives 3 and a plain click gives 2. The excludes
        // calls make the three flags mutually exclusive.
        int32_t op = down ? 0 : up ? 1 : dbl ? 3 : 2;
        session s = open_session(c);
        s.send(MOUSE_CLICK, lum_common_param{b, op});
        settle(s);
        return 0;
    }));

    std::string direction;
    int notches = 1;
    auto* scroll = app.add_subcommand("scroll", "turn the wheel N notches");
    add_session_options(scroll, c);
    scroll->add_option("direction", direction)
        ->required()
        ->check(CLI::IsMember({"up", "down", "left", "right"}));
    scroll->add_option("n", notches)->required()->check(CLI::Range(1, 1000));
    scroll->callback(run([&] {
        // up, down, left and right become 0 to 3. The notch count goes first in the parameter.
        int32_t d = direction == "up" ? 0 : direction == "down" ? 1 : direction == "left" ? 2 : 3;
        session s = open_session(c);
        s.send(MOUSE_SCROLL, lum_common_param{notches, d});
        settle(s);
        return 0;
    }));

    std::string key_name, mods;
    bool key_down = false, key_up = false;
    auto* key = app.add_subcommand("key", "press a named key or a character");
    add_session_options(key, c);
    key->add_option("key", key_name, "F5, Return, VolumeUp, ... or one character")->required();
    key->add_option("--mods", mods, "modifiers held around it: shift,ctrl,alt,meta");
    auto* kd = key->add_flag("--down", key_down, "press only");
    key->add_flag("--up", key_up, "release only")->excludes(kd);
    // The footer is built once at setup from key_names, so help shows every alias.
    key->footer("Key names: " + [] {
        std::string all;
        for (const auto& n : key_names())
            all += (all.empty() ? "" : ", ") + n;
        return all;
    }());
    key->callback(run([&] { return do_key(c, key_name, mods, key_down, key_up); }));

    std::string text;
    auto* type = app.add_subcommand("type", "type a text into the focused window");
    add_session_options(type, c);
    type->add_option("text", text)->required();
    type->callback(run([&] {
        session s = open_session(c);
        s.send(INPUT_TEXT, lum_text_param{text});
        settle(s);
        return 0;
    }));

    auto* get_text =
        app.add_subcommand("get-text", "select all, copy and print the focused window's text");
    add_session_options(get_text, c);
    get_text->callback(run([&] {
        session s = open_session(c);
        s.send(INPUT_GET);
        // The server stays silent when the clipboard ends up without text.
        s.send(HEARTBEAT);
        // Both requests go out together. If the heartbeat's reply arrives first, the text request
        // was not answered before it, and that is reported as an error.
        lum_event r = s.wait_reply_or(INPUT_GET, HEARTBEAT);
        if (r.type != INPUT_GET)
            throw error("no text came back: the focused window copied nothing");
        auto* t = r.param<lum_text_param>();
        // A reply without a text parameter prints an empty line.
        std::cout << (t != nullptr ? t->text : "") << "\n";
        return 0;
    }));

    std::string action;
    bool yes = false;
    auto* power = app.add_subcommand("power", "shut down, restart or suspend the computer");
    add_session_options(power, c);
    power->add_option("action", action)
        ->required()
        ->check(CLI::IsMember({"shutdown", "restart", "sleep"}));
    power->add_flag("--yes", yes, "do not ask for confirmation");
    power->callback(run([&] {
        if (!yes) {
            std::cout << "Really " << action << " " << c.host << "? [y/N] " << std::flush;
            std::string answer;
            std::getline(std::cin, answer);
            // Only y, Y or yes proceeds. End of input reads as empty and cancels with status 1.
            if (answer != "y" && answer != "Y" && answer != "yes")
                throw error("cancelled");
        }
        int32_t op = action == "shutdown" ? 1 : action == "restart" ? 2 : 3;
        session s = open_session(c);
        s.send(CONTROL, lum_common_param{op, 0});
        // Waits for the CONTROL reply itself instead of a heartbeat, and reports done only after
        // it arrives.
        s.wait_reply(CONTROL);
        std::cout << "done\n";
        return 0;
    }));

    int count = 5;
    auto* ping = app.add_subcommand("ping", "heartbeat round-trip times");
    add_session_options(ping, c);
    ping->add_option("--count", count)->capture_default_str()->check(CLI::Range(1, 100000));
    ping->callback(run([&] { return do_ping(c, count); }));

    auto* trackpad = app.add_subcommand("trackpad", "drive the pointer from this terminal");
    add_session_options(trackpad, c);
    trackpad->callback(run([&] { return do_trackpad(c); }));

    bench_options bo;
    std::string echo;
    auto* bench = app.add_subcommand("bench", "load: N sessions streaming pointer motion");
    add_session_options(bench, c);
    bench->add_option("--clients", bo.clients)->capture_default_str()->check(CLI::Range(1, 5000));
    bench->add_option("--rate", bo.rate, "moves per second per client")->capture_default_str();
    bench->add_option("--seconds", bo.seconds)->capture_default_str();
    bench->add_flag("--udp", bo.udp, "send the moves as command datagrams");
    bench->add_option("--command-port", bo.command_port)->capture_default_str();
    bench->add_option("--server-pid", bo.server_pid, "report the server's CPU time");
    bench->add_option("--echo", echo, "HOST:PORT of the framed echo server, for the floor");
    bench->callback(run([&] {
        // Filled at callback time, after parsing has set the host and port. An --echo without a
        // port gets port 0.
        bo.server = endpoint{c.host, c.port};
        if (!echo.empty())
            bo.echo = parse_endpoint(echo, 0);
        return run_bench(bo);
    }));

    // Callbacks run inside app.parse, so their errors are caught here too. lumctl::error is caught
    // before std::exception because it derives from it, which keeps its own exit status. CLI11
    // reports help requests as ParseError through app.exit.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    } catch (const lumctl::error& e) {
        std::cerr << "lumctl: " << e.what() << "\n";
        return e.code;
    } catch (const std::exception& e) {
        std::cerr << "lumctl: " << e.what() << "\n";
        return 1;
    }
    // The status stored by whichever subcommand ran.
    return result;
}

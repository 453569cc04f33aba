// POSIX (Linux, X11 desktop) side of the OS seam.
#include "platform/lum_platform.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <memory>
#include <type_traits>
#include <net/if.h>
#include <net/if_arp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

// environ is handed to posix_spawnp so that a child started by lum_platform_run inherits the
// server's environment.
extern char** environ;

bool lum_platform_net_startup() {
    // A peer that vanishes mid-write must not kill the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Always true here, because there is no sockets layer to start on POSIX.
    return true;
}

void lum_platform_net_cleanup() {}

std::optional<std::string> lum_platform_executable_path() {
    char buf[PATH_MAX];
    // readlink does not write a terminating NUL, so the string is built from n. A result of -1 and
    // an empty result both give nullopt.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return std::nullopt;
    return std::string(buf, static_cast<size_t>(n));
}

// Lexical normalisation: drops ".", empty parts and resolves ".." without touching the disk.
static std::string normalise(std::string_view abs) {
    std::vector<std::string_view> parts;
    size_t pos = 0;
    while (pos <= abs.size()) {
        size_t next = abs.find('/', pos);
        if (next == std::string_view::npos)
            next = abs.size();
        std::string_view part = abs.substr(pos, next - pos);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = next + 1;
    }
    std::string out;
    for (auto p : parts) {
        out += '/';
        out += p;
    }
    return out.empty() ? "/" : out;
}

// A relative path is joined onto the working directory. Symlinks are not resolved and the result
// may name a file that does not exist.
std::optional<std::string> lum_platform_full_path(std::string_view path) {
    if (path.empty())
        return std::nullopt;
    if (path.front() == '/')
        return normalise(path);
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr)
        return std::nullopt;
    std::string joined = std::string(cwd) + "/" + std::string(path);
    return normalise(joined);
}

int lum_platform_mkdir(const char* path) {
    // The 0755 mode is still reduced by the process umask.
    if (mkdir(path, 0755) == 0)
        return 0;
    return errno;
}

void lum_platform_debug_output(const char* message) {
    // The function-local static runs openlog once, on the first message, and that initialisation
    // is thread-safe.
    static bool opened = [] {
        openlog("lum-server", LOG_PID, LOG_USER);
        return true;
    }();
    (void)opened;
    syslog(LOG_DEBUG, "%s", message);
}

std::vector<lum_adapter> lum_platform_list_adapters() {
    std::vector<lum_adapter> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        // Only AF_PACKET entries carry the link-layer address, so the other address families are
        // skipped.
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_PACKET)
            continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
        lum_adapter a;
        a.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0 || ll->sll_hatype == ARPHRD_LOOPBACK;
        // Tunnel types carry no hardware address of their own.
        a.tunnel = ll->sll_hatype == ARPHRD_TUNNEL || ll->sll_hatype == ARPHRD_TUNNEL6 ||
                   ll->sll_hatype == ARPHRD_SIT || ll->sll_hatype == ARPHRD_IPGRE ||
                   ll->sll_hatype == ARPHRD_NONE || (it->ifa_flags & IFF_POINTOPOINT) != 0;
        // The sll_halen bytes are copied as given; lum_format_macs_csv later keeps only 6-byte
        // non-zero addresses.
        a.hwaddr.assign(ll->sll_addr, ll->sll_addr + ll->sll_halen);
        out.push_back(std::move(a));
    }
    freeifaddrs(list);
    return out;
}

// Xlib's default handlers end the process; a missing or odd display must only mean "unknown".
static int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

namespace {
struct display_closer {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
struct database_destroyer {
    void operator()(XrmDatabase db) const { XrmDestroyDatabase(db); }
};
} // namespace

// The Xft.dpi resource the desktop publishes for its scale.
static std::optional<double> xft_dpi(Display* dpy) {
    // XrmInitialize must run before the string database is built. An Xft.dpi value that does not
    // parse as a number comes out as 0, which lum_scale_from treats as unknown.
    XrmInitialize();
    const char* res = XResourceManagerString(dpy);
    if (res == nullptr)
        return std::nullopt;
    std::unique_ptr<std::remove_pointer_t<XrmDatabase>, database_destroyer> db(
        XrmGetStringDatabase(res));
    char* type = nullptr;
    XrmValue value{};
    if (!db || !XrmGetResource(db.get(), "Xft.dpi", "Xft.Dpi", &type, &value) ||
        value.addr == nullptr)
        return std::nullopt;
    return std::strtod(value.addr, nullptr);
}

std::optional<double> lum_platform_screen_dpi() {
    // When DISPLAY is unset or empty, no connection to X is attempted at all.
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return std::nullopt;
    auto* old = XSetErrorHandler(ignore_x_error);
    std::unique_ptr<Display, display_closer> dpy(XOpenDisplay(nullptr));
    std::optional<double> dpi = dpy ? xft_dpi(dpy.get()) : std::nullopt;
    // The display is closed while the quiet handler is still installed, so errors raised during
    // the close are also ignored.
    dpy.reset();
    XSetErrorHandler(old);
    return dpi;
}

int lum_platform_run(const std::vector<std::string>& argv) {
    if (argv.empty())
        return -1;
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for args[0], and no shell is involved, so the arguments are
    // passed as they are.
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    int status = 0;
    // waitpid is retried after EINTR; any other failure gives -1.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A child ended by a signal gives -1, the same value as a program that cannot be started.
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return -1;
}

void lum_platform_close_socket(intptr_t sock) {
    close(static_cast<int>(sock));
}

// RS_LOG: "level" or "target=level" directives, comma separated; the longest matching
// target prefix wins. RS_LOG_STYLE: "always", "never" or "auto" (colour on a terminal).
#include "log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace rs {
namespace {

struct directive {
    std::string target; // empty: every target
    int level;          // 0 off, 1 error ... 5 trace
};

struct log_state {
    std::vector<directive> directives;
    bool colour = false;
};

log_state& state() {
    static log_state s;
    return s;
}

std::once_flag g_once;

int parse_level(const std::string& s) {
    static const char* names[] = {"off", "error", "warn", "info", "debug", "trace"};
    for (int i = 0; i < 6; ++i) {
        if (strcasecmp(s.c_str(), names[i]) == 0)
            return i;
    }
    return -1;
}

void parse_filter(const char* filter, std::vector<directive>& out) {
    std::string all(filter);
    size_t pos = 0;
    while (pos <= all.size()) {
        size_t comma = all.find(',', pos);
        std::string part =
            all.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        pos = comma == std::string::npos ? all.size() + 1 : comma + 1;
        if (part.empty())
            continue;
        size_t eq = part.find('=');
        if (eq == std::string::npos) {
            int lvl = parse_level(part);
            out.push_back(lvl >= 0 ? directive{"", lvl} : directive{part, 5});
            continue;
        }
        int lvl = parse_level(part.substr(eq + 1));
        if (lvl >= 0)
            out.push_back({part.substr(0, eq), lvl});
    }
}

void setup() {
    auto& s = state();
    const char* filter = std::getenv("RS_LOG");
    if (filter != nullptr && *filter != '\0')
        parse_filter(filter, s.directives);
    else
        s.directives = {{"rs", 1}}; // errors of the backend and its facilities, nothing else
    const char* style = std::getenv("RS_LOG_STYLE");
    if (style != nullptr && std::strcmp(style, "always") == 0)
        s.colour = true;
    else if (style == nullptr || std::strcmp(style, "never") != 0)
        s.colour = isatty(STDERR_FILENO) != 0;
}

} // namespace

void log_init() {
    std::call_once(g_once, setup);
}

bool log_enabled(const char* target, log_level level) {
    log_init();
    int best = 0;
    size_t best_len = 0;
    bool matched = false;
    for (const auto& d : state().directives) {
        bool prefix = std::strncmp(target, d.target.c_str(), d.target.size()) == 0;
        if (prefix && (!matched || d.target.size() >= best_len)) {
            best = d.level;
            best_len = d.target.size();
            matched = true;
        }
    }
    return matched && static_cast<int>(level) <= best;
}

void log(const char* target, log_level level, const char* fmt, ...) {
    static const char* names[] = {"", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"};
    char msg[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    const char* name = names[static_cast<int>(level)];
    if (state().colour)
        std::fprintf(stderr, "[%s \033[31m%s\033[0m %s] %s\n", stamp, name, target, msg);
    else
        std::fprintf(stderr, "[%s %s %s] %s\n", stamp, name, target, msg);
}

} // namespace rs

// Log lines to a rotated file, the console and the system debug channel.
#include "lum_logger.h"

#include "platform/lum_platform.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

lum_logger* g_logger = nullptr;

namespace {

// Indexed by lum_log_level value, so the order must match the enum, with OFF at 6.
constexpr const char* level_names[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL", "OFF"};

// Append mode keeps earlier lines across restarts. No buffering means each line reaches the file
// as soon as it is written.
FILE* open_unbuffered(const std::string& path) {
    FILE* fp = std::fopen(path.c_str(), "a");
    if (fp != nullptr)
        std::setvbuf(fp, nullptr, _IONBF, 0);
    return fp;
}

// Shifts path.i to path.i+1 (the oldest falls off), the live file to path.1, and reopens.
void rotate(lum_logger& h) {
    std::fclose(h.fp);
    h.fp = nullptr;
    const std::string& path = *h.cfg.file;
    int n = h.cfg.max_backup_files;
    if (n >= 1) {
        char from[256];
        char to[256];
        // Counting down keeps each rename from overwriting a file not yet moved. With 3 backups:
        // path.2 goes to path.3, path.1 to path.2, then the live file to path.1. With 0 backups
        // nothing is renamed and the same file is reopened.
        for (int i = n - 1; i >= 1; --i) {
            std::snprintf(from, sizeof from, "%s.%d", path.c_str(), i);
            std::snprintf(to, sizeof to, "%s.%d", path.c_str(), i + 1);
            std::rename(from, to);
        }
        std::snprintf(to, sizeof to, "%s.%d", path.c_str(), 1);
        std::rename(path.c_str(), to);
    }
    // If the reopen fails, fp stays null and later lines skip the file.
    h.fp = open_unbuffered(path);
}

// Goes by the size on disk, not by bytes counted here. A failed stat never rotates.
bool needs_rotation(const lum_logger& h) {
    if (!h.cfg.file)
        return false;
    struct stat st {};
    if (stat(h.cfg.file->c_str(), &st) != 0)
        return false;
    return static_cast<uint64_t>(st.st_size) >= h.cfg.max_file_size;
}

} // namespace

const char* lum_log_level_name(uint32_t level) {
    // Values above OFF give "UNKNOWN" instead of reading past the table.
    if (level > LUM_LOG_OFF)
        return "UNKNOWN";
    return level_names[level];
}

std::optional<lum_log_level> lum_log_level_from_string(const char* text) {
    if (text == nullptr)
        return std::nullopt;
    // Exact, case-sensitive match, so "info" is rejected while "OFF" is accepted.
    for (uint32_t i = 0; i <= LUM_LOG_OFF; ++i) {
        if (std::strcmp(text, level_names[i]) == 0)
            return static_cast<lum_log_level>(i);
    }
    return std::nullopt;
}

lum_logger::~lum_logger() {
    // Clears the global only when it points to this handle, so destroying an older handle leaves a
    // newer current one in place.
    if (g_logger == this)
        g_logger = nullptr;
    if (fp != nullptr)
        std::fclose(fp);
}

std::unique_ptr<lum_logger> lum_logger_init(const lum_logger_config* settings) {
    if (settings == nullptr)
        return nullptr;
    auto h = std::make_unique<lum_logger>();
    h->cfg = *settings;
    if (h->cfg.file) {
        const std::string& path = *h->cfg.file;
        size_t slash = path.rfind('/');
        // One level only: start-up has already made the full directory path.
        if (slash != std::string::npos && slash <= 255)
            lum_platform_mkdir(path.substr(0, slash).c_str());
        h->fp = open_unbuffered(path);
        // A file that cannot be opened fails the whole init. The handle is freed and g_logger
        // keeps its previous value.
        if (h->fp == nullptr)
            return nullptr;
    }
    // Registered only after every step has succeeded.
    g_logger = h.get();
    return h;
}

void lum_logger_destroy(std::unique_ptr<lum_logger>& handle) {
    handle.reset();
}

void lum_logger_vlog(lum_logger* h, uint32_t level, const char* fmt, va_list ap) {
    // A null handle, OFF and levels below the configured threshold are dropped before any
    // formatting.
    if (fmt == nullptr || level == LUM_LOG_OFF || h == nullptr || level < h->cfg.level)
        return;
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);

    // Longer messages are cut to fit the buffer. The line then wraps the stamp and level name
    // around the message.
    char message[8192];
    std::vsnprintf(message, sizeof message, fmt, ap);
    char line[16384];
    std::snprintf(line, sizeof line, "[%s] [%s] %s\n", stamp, lum_log_level_name(level), message);

    {
        // One lock covers the rotation check, the file write and the console write. Two threads
        // cannot interleave inside a line or rotate twice.
        std::lock_guard guard(h->lock);
        if (h->fp != nullptr) {
            if (needs_rotation(*h))
                rotate(*h);
            // Checked again because a rotation can leave fp null when the reopen fails.
            if (h->fp != nullptr) {
                std::fputs(line, h->fp);
                std::fflush(h->fp);
            }
        }
        if (h->cfg.use_console != 0) {
            std::fputs(line, stdout);
            std::fflush(stdout);
        }
    }
    // The system channel gets the bare message, without stamp or level, and outside the lock.
    if (h->cfg.use_system_log != 0)
        lum_platform_debug_output(message);
}

// File, line and function are taken to match the macro's call but are not used.
void lum_logger_log(lum_logger* h, uint32_t level, const char* /*file*/, int /*line*/,
                    const char* /*func*/, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    lum_logger_vlog(h, level, fmt, ap);
    va_end(ap);
}

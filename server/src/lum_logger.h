// Process log: file with size rotation, console and the system debug channel.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

enum lum_log_level : uint32_t {
    LUM_LOG_TRACE = 0,
    LUM_LOG_DEBUG = 1,
    LUM_LOG_INFO = 2,
    LUM_LOG_WARN = 3,
    LUM_LOG_ERROR = 4,
    LUM_LOG_FATAL = 5,
    LUM_LOG_OFF = 6,
};

struct lum_logger_config {
    lum_log_level level = LUM_LOG_INFO;
    std::optional<std::string> file;
    int use_console = 1;
    int use_system_log = 0;
    uint64_t max_file_size = 0;
    int max_backup_files = 0;
};

struct lum_logger {
    lum_logger_config cfg;
    FILE* fp = nullptr;
    std::mutex lock; // keeps a line whole and a rotation single across threads

    lum_logger() = default;
    lum_logger(const lum_logger&) = delete;
    lum_logger& operator=(const lum_logger&) = delete;
    ~lum_logger();
};

// The most recently created handle; every module logs through it.
extern lum_logger* g_logger;

const char* lum_log_level_name(uint32_t level);
std::optional<lum_log_level> lum_log_level_from_string(const char* text);

// Creates a handle and makes it the current g_logger; null when the file cannot be opened.
std::unique_ptr<lum_logger> lum_logger_init(const lum_logger_config* settings);
// Destroys the handle; clears g_logger when it was the current one.
void lum_logger_destroy(std::unique_ptr<lum_logger>& handle);

void lum_logger_log(lum_logger* handle, uint32_t level, const char* file, int line,
                    const char* func, const char* fmt, ...) __attribute__((format(printf, 6, 7)));
void lum_logger_vlog(lum_logger* handle, uint32_t level, const char* fmt, va_list ap)
    __attribute__((format(printf, 3, 0)));

// True when a line of this level would be written; lets hot paths skip argument work.
inline bool lum_logger_enabled(const lum_logger* handle, uint32_t level) {
    return handle != nullptr && level < LUM_LOG_OFF && level >= handle->cfg.level;
}

#define LUM_LOG(level, ...)                                                                        \
    do {                                                                                           \
        if (lum_logger_enabled(g_logger, (level)))                                                 \
            lum_logger_log(g_logger, (level), __FILE__, __LINE__, __func__, __VA_ARGS__);          \
    } while (0)
#define LUM_TRACE(...) LUM_LOG(LUM_LOG_TRACE, __VA_ARGS__)
#define LUM_DEBUG(...) LUM_LOG(LUM_LOG_DEBUG, __VA_ARGS__)
#define LUM_INFO(...) LUM_LOG(LUM_LOG_INFO, __VA_ARGS__)
#define LUM_WARN(...) LUM_LOG(LUM_LOG_WARN, __VA_ARGS__)
#define LUM_ERROR(...) LUM_LOG(LUM_LOG_ERROR, __VA_ARGS__)
#define LUM_FATAL(...) LUM_LOG(LUM_LOG_FATAL, __VA_ARGS__)

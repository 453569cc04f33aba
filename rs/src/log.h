// The backend's own diagnostics, to standard error, filtered by RS_LOG.
#pragma once

namespace rs {

enum class log_level { error = 1, warn, info, debug, trace };

// Sets up logging from RS_LOG and RS_LOG_STYLE; runs once per process.
void log_init();
bool log_enabled(const char* target, log_level level);
void log(const char* target, log_level level, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

} // namespace rs

#define RS_LOG_ERROR(target, ...)                                                                  \
    do {                                                                                           \
        if (::rs::log_enabled((target), ::rs::log_level::error))                                   \
            ::rs::log((target), ::rs::log_level::error, __VA_ARGS__);                              \
    } while (0)

// Entry point: configuration, logger, listen addresses, then the server's life cycle.
#include "lum_config.h"
#include "lum_logger.h"
#include "lum_server.h"
#include "lum_utils.h"
#include "lum_version.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <event2/util.h>

namespace {

void print_usage(const char* prog) {
    std::printf("Usage: %s [CONFIG_FILE]\n"
                "Runs the remote pointer and keyboard server.\n\n"
                "  CONFIG_FILE   configuration file (default: server.conf beside the executable)\n"
                "  --help        show this text\n"
                "  --version     show the version\n\n"
                "Stop it with Ctrl+C or SIGTERM.\n",
                prog);
}

// Full path of the configuration file, from the argument or beside the executable.
std::optional<std::string> resolve_config_path(int argc, char** argv) {
    if (argc > 1)
        return lum_platform_full_path(argv[1]);
    char exe[1024];
    if (lum_get_executable_path(exe, sizeof exe) != 0)
        return std::nullopt;
    if (lum_get_dir_path(exe) == nullptr)
        return std::nullopt;
    return lum_platform_full_path(std::string(exe) + "/server.conf");
}

// Reads the global config, so it must run only after lum_config_parse has succeeded. Built-in
// defaults are info level, console and system log, 10485760 bytes and 5 backups; each key present
// in the "logger" section overrides its default.
lum_logger_config configured_logger_settings() {
    lum_logger_config c;
    c.level = LUM_LOG_INFO;
    c.use_console = 1;
    c.use_system_log = 1;
    c.max_file_size = 10485760;
    c.max_backup_files = 5;
    if (auto lvl = lum_log_level_from_string(lum_config_get(config, "logger", "level")))
        c.level = *lvl;
    if (const char* v = lum_config_get(config, "logger", "file"))
        c.file = v;
    if (const char* v = lum_config_get(config, "logger", "use_console"))
        c.use_console = std::atoi(v);
    if (const char* v = lum_config_get(config, "logger", "use_system_log"))
        c.use_system_log = std::atoi(v);
    if (const char* v = lum_config_get(config, "logger", "max_file_size"))
        c.max_file_size =
            static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(std::atol(v))));
    if (const char* v = lum_config_get(config, "logger", "max_backup_files"))
        c.max_backup_files = std::atoi(v);
    return c;
}

// Creates the directory part of the log file path; false when that fails.
bool make_log_dir(const std::optional<std::string>& file) {
    if (!file || file->empty())
        return true;
    size_t cut = file->find_last_of("/\\");
    if (cut == std::string::npos || cut == 0 || cut > 511)
        return true;
    return lum_ensure_dir(file->substr(0, cut).c_str()) == 0;
}

// Reads one listener key into the context; false (after its message) when absent or bad.
bool load_address(const char* section, const char*& text, sockaddr* addr, int room) {
    text = lum_config_get(config, section, "listener");
    if (text == nullptr || *text == '\0') {
        LUM_FATAL("Failed to resolve the %s listen address.", section);
        return false;
    }
    int len = room;
    if (evutil_parse_sockaddr_port(text, addr, &len) != 0) {
        LUM_ERROR("Failed to parse the %s listen address '%s'.", section, text);
        return false;
    }
    return true;
}

} // namespace

// The bootstrap console logger exists only so that configuration errors can be logged. It is
// replaced only after a successful parse, because the real settings come from the configuration.
int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        print_usage(argv[0]);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("lum-server %s\n", LUM_VERSION);
        return 0;
    }

    lum_logger_config boot;
    boot.level = LUM_LOG_INFO;
    boot.use_console = 1;
    auto logger = lum_logger_init(&boot);
    if (!logger)
        std::fputs("Failed to initialize bootstrap logger\n", stderr);

    auto path = resolve_config_path(argc, argv);
    // The existence check is needed because lum_platform_full_path resolves the path without
    // checking the disk.
    if (!path || file_exists(path->c_str()) == 0) {
        LUM_FATAL("Failed to resolve the path for the configuration file.");
        return 1;
    }
    svr_context.config_path = *path;
    lum_config_init(config);
    if (lum_config_parse(path->c_str(), config) != 0) {
        LUM_FATAL("Failed to parse the configuration file '%s'.", path->c_str());
        return 1;
    }
    lum_logger_destroy(logger);

    lum_logger_config settings = configured_logger_settings();
    if (!make_log_dir(settings.file)) {
        // settings.file can be dereferenced here because make_log_dir returns false only for a
        // non-empty file.
        std::fprintf(stderr, "Failed to create log directory for: %s\n", settings.file->c_str());
        return 1;
    }
    logger = lum_logger_init(&settings);
    if (!logger) {
        std::fputs("Failed to initialize logger\n", stderr);
        return 1;
    }
    LUM_INFO("Server starting with config file: %s", path->c_str());

    auto& ctx = svr_context;
    // The session and command listeners get sockaddr_in room, so they accept only IPv4 addresses,
    // while http gets sockaddr_storage. Short-circuiting stops at the first bad key, and each key
    // logs its own message.
    if (!load_address("session", ctx.session_text, reinterpret_cast<sockaddr*>(&ctx.session_addr),
                      sizeof(sockaddr_in)) ||
        !load_address("command", ctx.command_text, reinterpret_cast<sockaddr*>(&ctx.command_addr),
                      sizeof(sockaddr_in)) ||
        !load_address("http", ctx.http_text, reinterpret_cast<sockaddr*>(&ctx.http_addr),
                      sizeof(sockaddr_storage)))
        return 1;

    LUM_DEBUG("Starting server...");
    int result = start_server();

    // The logger and config are released only after start_server returns, and its result becomes
    // the exit status.
    lum_logger_destroy(logger);
    lum_config_free(config);
    return result;
}

// The operating-system seam: every OS-facing helper the server needs, one file per OS behind it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One network adapter as the OS lists it, for the MAC list.
struct lum_adapter {
    bool loopback = false;
    bool tunnel = false;
    std::vector<uint8_t> hwaddr;
};

// Starts the sockets layer; false when it cannot be used.
bool lum_platform_net_startup();
void lum_platform_net_cleanup();
// Full path of the running executable.
std::optional<std::string> lum_platform_executable_path();
// Absolute, normalised form of a path that need not exist.
std::optional<std::string> lum_platform_full_path(std::string_view path);
// Creates one directory level; 0 or the errno of the failure.
int lum_platform_mkdir(const char* path);
// Sends a bare message to the system debug channel.
void lum_platform_debug_output(const char* message);
// Network adapters in the order the system lists them; empty when they cannot be read.
std::vector<lum_adapter> lum_platform_list_adapters();
// Logical dots per inch of the primary screen, when known.
std::optional<double> lum_platform_screen_dpi();
// Runs a program with arguments (no shell) and waits; its exit status, or -1 when it cannot run.
int lum_platform_run(const std::vector<std::string>& argv);
// Closes a socket descriptor.
void lum_platform_close_socket(intptr_t sock);

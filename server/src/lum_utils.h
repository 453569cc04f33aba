// Small host-facing helpers: paths, MAC list, peer address, display scale, byte reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lum_platform.h"

struct evbuffer;

// Fills buf with the running executable's full path; 0 or -1.
int lum_get_executable_path(char* buf, int size);
// Cuts a path at its last '/' or '\\' in place; null when there is neither.
char* lum_get_dir_path(char* path);
// 1 when the path can be stat'ed, else 0.
int file_exists(const char* path);
// Creates every level of a directory path; 0 when it exists afterwards, -1 otherwise.
int lum_ensure_dir(const char* path);

// "aa:bb:cc:dd:ee:ff,..." of the qualifying adapters, or none.
std::optional<std::string> lum_get_macs_csv();
// The same, over a given adapter list (the OS reader supplies it in production).
std::optional<std::string> lum_format_macs_csv(const std::vector<lum_adapter>& adapters);
// Dotted IPv4 address of a socket's peer, or "unknown", cut to size - 1.
void lum_get_peer_addr(intptr_t sock, char* buf, size_t size);
// Big-endian 32-bit number at an offset of a buffer, nothing consumed.
uint32_t to_uint32(evbuffer* buf, size_t offset);
// Display scale of the primary screen; PX_DISPLAY_SCALE wins; never fails (1.0).
float lum_primary_scale();
// Scale from a PX_DISPLAY_SCALE value and a screen dpi, the rules of lum_primary_scale.
float lum_scale_from(const char* env_value, std::optional<double> dpi);

template <typename T>
void safe_free(T*& p) {
    if (p != nullptr) {
        std::free(p);
        p = nullptr;
    }
}

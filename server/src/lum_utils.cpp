// Host helpers behind the OS seam.
#include "lum_utils.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <event2/buffer.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

// snprintf cuts a path longer than size - 1 characters, and the call still returns 0 in that case.
int lum_get_executable_path(char* buf, int size) {
    if (buf == nullptr || size <= 0)
        return -1;
    auto path = lum_platform_executable_path();
    if (!path)
        return -1;
    std::snprintf(buf, static_cast<size_t>(size), "%s", path->c_str());
    return 0;
}

// The separator that appears later wins, so "C:\\a/b\\c.exe" becomes "C:\\a/b". A separator at
// index 0, as in "/srv", leaves an empty string rather than null.
char* lum_get_dir_path(char* path) {
    if (path == nullptr)
        return nullptr;
    char* slash = std::strrchr(path, '/');
    char* back = std::strrchr(path, '\\');
    char* cut = slash > back ? slash : back;
    if (cut == nullptr)
        return nullptr;
    *cut = '\0';
    return path;
}

// The path is copied into a 260-byte buffer, so longer paths are cut before stat. Backslashes
// become '/' before the check, so "a\\b.conf" is checked as "a/b.conf".
int file_exists(const char* path) {
    if (path == nullptr)
        return 0;
    char copy[260];
    std::snprintf(copy, sizeof copy, "%s", path);
    for (char* p = copy; *p != '\0'; ++p) {
        if (*p == '\\')
            *p = '/';
    }
    struct stat st {};
    return stat(copy, &st) == 0 ? 1 : 0;
}

int lum_ensure_dir(const char* path) {
    if (path == nullptr || *path == '\0')
        return 0;
    char buf[512];
    std::snprintf(buf, sizeof buf, "%s", path);
    size_t len = std::strlen(buf);
    // The trailing separator is stripped so that the final mkdir after the loop names the last
    // level itself; a lone "/" keeps its length of 1.
    if (len > 1 && (buf[len - 1] == '/' || buf[len - 1] == '\\'))
        buf[--len] = '\0';
    // Starting at index 1 avoids calling mkdir on an empty prefix for an absolute path. For
    // "logs/sub/" this creates "logs" here and then "logs/sub" after the loop.
    for (size_t i = 1; i < len; ++i) {
        if (buf[i] != '/' && buf[i] != '\\')
            continue;
        if (buf[i - 1] == ':') // never try to create a drive root
            continue;
        char sep = buf[i];
        buf[i] = '\0';
        int err = lum_platform_mkdir(buf);
        buf[i] = sep;
        // EEXIST is accepted at each level, so calling this again on an existing tree returns 0.
        if (err != 0 && err != EEXIST)
            return -1;
    }
    int err = lum_platform_mkdir(buf);
    return (err == 0 || err == EEXIST) ? 0 : -1;
}

// Loopback, tunnel, non-6-byte and all-zero addresses are skipped. The rest are joined in list
// order, and the result is nullopt when none remain.
std::optional<std::string> lum_format_macs_csv(const std::vector<lum_adapter>& adapters) {
    std::string text;
    text.reserve(128);
    for (const auto& a : adapters) {
        if (a.loopback || a.tunnel || a.hwaddr.size() != 6)
            continue;
        bool zero = true;
        for (uint8_t b : a.hwaddr)
            zero = zero && b == 0;
        if (zero)
            continue;
        char mac[18];
        std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", a.hwaddr[0], a.hwaddr[1],
                      a.hwaddr[2], a.hwaddr[3], a.hwaddr[4], a.hwaddr[5]);
        // Room starts at 128 bytes and doubles whenever text, separator, address and NUL
        // would reach it.
        size_t need = text.size() + (text.empty() ? 0 : 1) + 17 + 1;
        size_t room = text.capacity() < 128 ? 128 : text.capacity();
        // For example, 120 bytes of text need 120+1+17+1 = 139, which is at least 128, so room
        // becomes 256.
        while (need >= room)
            room *= 2;
        text.reserve(room);
        if (!text.empty())
            text += ',';
        text += mac;
    }
    if (text.empty())
        return std::nullopt;
    return text;
}

std::optional<std::string> lum_get_macs_csv() {
    return lum_format_macs_csv(lum_platform_list_adapters());
}

void lum_get_peer_addr(intptr_t sock, char* buf, size_t size) {
    if (buf == nullptr || size == 0)
        return;
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    const char* text = "unknown";
    char dotted[INET_ADDRSTRLEN];
    if (getpeername(static_cast<int>(sock), reinterpret_cast<sockaddr*>(&ss), &len) == 0) {
        // For a non-IPv4 peer the function returns before writing anything, so buf keeps whatever
        // it held. "unknown" is written only when getpeername fails.
        if (ss.ss_family != AF_INET)
            return;
        const auto* sin = reinterpret_cast<const sockaddr_in*>(&ss);
        if (inet_ntop(AF_INET, &sin->sin_addr, dotted, sizeof dotted) != nullptr)
            text = dotted;
    }
    std::snprintf(buf, size, "%s", text);
}

// Copies 4 bytes starting at the offset without draining the buffer; the caller must make sure
// they are present. For example, the bytes 00 00 01 02 give 258.
uint32_t to_uint32(evbuffer* buf, size_t offset) {
    evbuffer_ptr pos;
    evbuffer_ptr_set(buf, &pos, offset, EVBUFFER_PTR_SET);
    uint32_t be = 0;
    evbuffer_copyout_from(buf, &pos, &be, sizeof be);
    return ntohl(be);
}

// A usable PX_DISPLAY_SCALE: a leading number, finite and above 0 also in single precision.
static std::optional<float> env_scale(const char* value) {
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(value, &end);
    // The float check rejects values such as 1e-50, which is positive as a double but 0 as a
    // float. Only the leading number counts, so "2x" gives 2.
    if (end == value || !std::isfinite(v) || !(v > 0) || !(static_cast<float>(v) > 0))
        return std::nullopt;
    return static_cast<float>(v);
}

float lum_scale_from(const char* env_value, std::optional<double> dpi) {
    if (auto s = env_scale(env_value))
        return *s;
    if (!dpi || !(*dpi > 0))
        return 1.0f;
    // For example, 144 dpi gives a scale of 1.5 and 96 dpi gives 1.0.
    float scale = static_cast<float>(*dpi) / 96.0f;
    if (scale > 0 && std::isfinite(scale))
        return scale;
    return 1.0f;
}

float lum_primary_scale() {
    // The variable wins without a round trip to the display.
    if (auto s = env_scale(std::getenv("PX_DISPLAY_SCALE")))
        return *s;
    // Passing nullptr keeps lum_scale_from from parsing the variable a second time, so only the
    // dpi rule applies here.
    return lum_scale_from(nullptr, lum_platform_screen_dpi());
}

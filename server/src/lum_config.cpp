// INI-style configuration: parse, look up, change and save.
#include "lum_config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>

lum_config config;

namespace {

// Only the C locale's white space; bytes above 127 never count.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Truncates to size - 1 bytes and always terminates, so a 300-character value keeps its first 255.
void copy_cut(char* dst, size_t size, const char* src) {
    size_t n = std::strlen(src);
    if (n > size - 1)
        n = size - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

int append(lum_config& store, const char* section, const char* key, const char* value) {
    try {
        // If the deque cannot grow, nothing is appended and -2 is returned.
        lum_config_entry& e = store.items.emplace_back();
        copy_cut(e.section, sizeof e.section, section);
        copy_cut(e.key, sizeof e.key, key);
        copy_cut(e.value, sizeof e.value, value);
    } catch (const std::bad_alloc&) {
        return -2;
    }
    return 0;
}

void cut_at(char* text, char c) {
    if (char* p = std::strchr(text, c))
        *p = '\0';
}

// Value rules: trim, drop comments, trim, then unquote "..." keeping inner blanks.
void clean_value(char* value) {
    trim_whitespace(value);
    // Comments are cut before unquoting, so a ';' or '#' inside quotes also ends the value. ` "hi
    // there" ; note` is cut to `"hi there"` and unquoted to `hi there`. `"a;b"` becomes `"a`,
    // which has no closing quote and stays as it is.
    cut_at(value, ';');
    cut_at(value, '#');
    trim_whitespace(value);
    if (value[0] != '"')
        return;
    // The last quote closes the value and anything after it is dropped: `"ab"cd` gives `ab`, and
    // `"a"b"` gives `a"b`.
    char* last = std::strrchr(value + 1, '"');
    if (last == nullptr)
        return;
    size_t n = static_cast<size_t>(last - (value + 1));
    std::memmove(value, value + 1, n);
    value[n] = '\0';
}

// Handles one piece of the file; returns -2 when an entry cannot be stored.
int parse_line(char* line, char* section, lum_config& store) {
    trim_whitespace(line);
    if (line[0] == '\0' || line[0] == '#' || line[0] == ';')
        return 0;
    if (line[0] == '[') {
        char* close = std::strchr(line, ']');
        if (close == nullptr)
            return 0;
        *close = '\0';
        // Section names are cut to 63 characters. Entries before any header belong to the empty
        // section.
        copy_cut(section, 64, line + 1);
        trim_whitespace(section);
        return 0;
    }
    char* eq = std::strchr(line, '=');
    // A line without '=' is skipped. A repeated key is appended again, and lookups return the
    // first one.
    if (eq == nullptr)
        return 0;
    *eq = '\0';
    char* key = line;
    char* value = eq + 1;
    trim_whitespace(key);
    clean_value(value);
    return append(store, section, key, value);
}

} // namespace

void trim_whitespace(char* text) {
    if (text == nullptr)
        return;
    char* start = text;
    while (*start != '\0' && is_space(*start))
        ++start;
    size_t n = std::strlen(start);
    while (n > 0 && is_space(start[n - 1]))
        --n;
    // memmove, because the trimmed text may overlap its new place at the start.
    std::memmove(text, start, n);
    text[n] = '\0';
}

void lum_config_init(lum_config& store) {
    store.items.clear();
}

void lum_config_free(lum_config& store) {
    // Swapping with an empty deque also releases the memory, which clear alone need not do.
    lum_config{}.items.swap(store.items);
}

int lum_config_parse(const char* path, lum_config& store) {
    if (path == nullptr)
        return -1;
    FILE* fp = std::fopen(path, "r");
    if (fp == nullptr)
        return -1;
    char section[64] = "";
    char piece[256]; // at most 255 characters a piece; a longer line continues as a new one
    int rc = 0;
    // Stops at the first entry that cannot be stored, and the entries read before it stay. A
    // second parse appends duplicates that lookups never reach.
    while (rc == 0 && std::fgets(piece, sizeof piece, fp) != nullptr)
        rc = parse_line(piece, section, store);
    // A directory opens but cannot be read.
    if (rc == 0 && std::ferror(fp))
        rc = -1;
    std::fclose(fp);
    return rc;
}

const char* lum_config_get(const lum_config& store, const char* section, const char* key) {
    if (section == nullptr || key == nullptr)
        return nullptr;
    for (const auto& e : store.items) {
        // The first match wins, and the pointer goes into the stored entry itself.
        if (std::strcmp(e.section, section) == 0 && std::strcmp(e.key, key) == 0)
            return e.value;
    }
    return nullptr;
}

int lum_config_set(lum_config& store, const char* section, const char* key, const char* value) {
    if (section == nullptr || key == nullptr || value == nullptr)
        return -1;
    for (auto& e : store.items) {
        if (std::strcmp(e.section, section) == 0 && std::strcmp(e.key, key) == 0) {
            copy_cut(e.value, sizeof e.value, value);
            return 0;
        }
    }
    // An existing key keeps its position and only its value changes; a new key goes at the end.
    // Values are cut to 255 characters.
    return append(store, section, key, value);
}

int lum_config_save(const lum_config& store, const char* path) {
    if (path == nullptr)
        return -1;
    // Written beside the target and renamed over it, so a crash or a full disk never
    // leaves a half-written configuration behind.
    std::string tmp = std::string(path) + ".tmp." + std::to_string(getpid());
    FILE* fp = std::fopen(tmp.c_str(), "w");
    if (fp == nullptr)
        return -1;
    const char* previous = "";
    bool first = true;
    bool ok = true;
    for (const auto& e : store.items) {
        // A header is written whenever the section differs from the previous entry's, so entries
        // [a] x, [b] y, [a] z produce three headers. Leading entries of the empty section get no
        // header and parse back into the empty section.
        if (std::strcmp(e.section, previous) != 0) {
            if (!first)
                ok = ok && std::fputs("\n", fp) >= 0;
            ok = ok && std::fprintf(fp, "[%s]\n", e.section) >= 0;
            previous = e.section;
        }
        ok = ok && std::fprintf(fp, "%s=%s\n", e.key, e.value) >= 0;
        first = false;
    }
    // Flushed and synced before the rename, so the data is on disk when it replaces the target.
    ok = ok && std::fflush(fp) == 0 && fsync(fileno(fp)) == 0;
    // fclose runs whatever the earlier steps gave, so the file is always closed.
    ok = (std::fclose(fp) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), path) != 0) {
        std::remove(tmp.c_str());
        return -1;
    }
    return 0;
}

// The settings store: an ordered list of (section, key, value) read from server.conf.
#pragma once

#include <cstddef>
#include <deque>

struct lum_config_entry {
    char section[64];
    char key[64];
    char value[256];
};

// A deque keeps every entry at its address while entries are appended, so the value
// texts handed out by lum_config_get stay valid until lum_config_free.
struct lum_config {
    std::deque<lum_config_entry> items;
    size_t count() const { return items.size(); }
};

extern lum_config config;

void lum_config_init(lum_config& store);
void lum_config_free(lum_config& store);
// 0, -1 when the file cannot be opened, -2 when memory runs short. Appends to the store.
int lum_config_parse(const char* path, lum_config& store);
const char* lum_config_get(const lum_config& store, const char* section, const char* key);
// 0, -1 for a null text, -2 when memory runs short.
int lum_config_set(lum_config& store, const char* section, const char* key, const char* value);
// Replaces the file through a temporary beside it; 0, or -1 leaving the old file intact.
int lum_config_save(const lum_config& store, const char* path);
// Trims isspace() characters of the C locale at both ends, in place.
void trim_whitespace(char* text);

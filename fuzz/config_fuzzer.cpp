// server.conf as anyone may write it.
#include "lum_config.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/lum_config_fuzz_" + std::to_string(getpid());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    lum_config store;
    lum_config_parse(path.c_str(), store);
    for (const auto& e : store.items)
        lum_config_get(store, e.section, e.key);
    lum_config_save(store, path.c_str());
    return 0;
}

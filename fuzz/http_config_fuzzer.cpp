// POST /config bodies.
#include "lum_config.h"
#include "lum_server_http.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> copy(data, data + size);
    lum_config_free(config);
    lum_http_apply_config(copy.data(), copy.size());
    return 0;
}

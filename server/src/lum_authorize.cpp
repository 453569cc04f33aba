// Who may open a session.
#include "lum_authorize.h"

namespace {
// Held per thread, so a refusal on one thread never shows through another thread's
// get_authorize_error; it only ever points at string literals.
thread_local const char* AUTHORIZE_ERROR = nullptr;
}

bool authorize(const lum_authorize_param* params) {
    // Cleared first so that an acceptance leaves null.
    AUTHORIZE_ERROR = nullptr;
    if (params == nullptr) {
        AUTHORIZE_ERROR = "Unknown error";
        return false;
    }
    if (params->version == 0) {
        AUTHORIZE_ERROR = "Client version too low, upgrade please.";
        return false;
    }
    if (params->client_type != 1 && params->client_type != 2) {
        AUTHORIZE_ERROR = "Invalid client type";
        return false;
    }
    return true;
}

const char* get_authorize_error() {
    return AUTHORIZE_ERROR;
}

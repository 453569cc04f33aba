// The authorization rule: accepted client types and the minimum protocol version.
#pragma once

#include "lum_event.h"

// True when the request may open a session; sets the calling thread's refusal reason.
bool authorize(const lum_authorize_param* params);
// The calling thread's last refusal reason, or null after an acceptance.
const char* get_authorize_error();

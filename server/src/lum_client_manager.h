// Registry of connected sessions: 251 chains keyed by uid.
#pragma once

#include "lum_ev.h"
#include "lum_held_input.h"
#include "lum_mouse_filter.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

// Only ACTIVE records are seen by lookups, counting and lum_client_for_each_active;
// lum_client_remove sets DISCONNECTED.
enum lum_client_state : uint32_t { ACTIVE = 0, CLOSED = 1, DISCONNECTED = 2 };

struct lum_client {
    // Stays -1 until lum_client_create stores a non-negative descriptor.
    int64_t fd = -1;
    uint32_t uid = 0;
    uint32_t last_index = 0;
    // Starts at 1 on creation; the record is freed once this reaches 0 after the state has left
    // ACTIVE.
    int32_t ref_count = 0;
    lum_client_state state = ACTIVE;
    lum_bufferevent_ptr connection;
    // Owns the following record of the same chain.
    std::unique_ptr<lum_client> next;
    // May stay null when the filter cannot be created.
    std::unique_ptr<lum_mouse_filter> mouse_filter;
    // Seconds from std::time at creation.
    int64_t connected_at = 0;
    uint32_t protocol_version = 0;
    std::vector<lum_held_input> held; // presses not yet released, in order
};

// The chain for a record is uid % 251.
constexpr size_t LUM_CLIENT_CHAINS = 251;

struct lum_client_manager {
    std::array<std::unique_ptr<lum_client>, LUM_CLIENT_CHAINS> chains;
    // Counts every linked record, including DISCONNECTED ones that are still referenced.
    int32_t record_count = 0;
    // The uid the next creation gets; 0 is never issued.
    uint32_t next_uid = 1;
};

void lum_client_manager_init(lum_client_manager* mgr);
void lum_client_manager_cleanup(lum_client_manager* mgr);
lum_client* lum_client_create(lum_client_manager* mgr, int64_t fd, lum_bufferevent_ptr connection);
lum_client* lum_client_find_by_uid(lum_client_manager* mgr, uint32_t uid);
lum_client* lum_client_find_by_fd(lum_client_manager* mgr, int64_t fd);
void lum_client_ref(lum_client* client);
void lum_client_unref(lum_client_manager* mgr, lum_client* client);
void lum_client_remove(lum_client_manager* mgr, uint32_t uid);
int lum_client_get_count(lum_client_manager* mgr);
// Visits the ACTIVE clients, chain 0 to 250, each from its head.
void lum_client_for_each_active(lum_client_manager* mgr,
                                const std::function<void(const lum_client&)>& visit);

// The same operations on the server context's registry.
lum_client* get_client_by_id(uint32_t uid);
lum_client* get_client_by_fd(int64_t fd);
void remove_client(uint32_t uid);

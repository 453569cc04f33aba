// Client records: creation, lookup, references and release.
#include "lum_client_manager.h"

#include "lum_logger.h"
#include "lum_server.h"

#include <new>

namespace {

// The chain index is uid % 251, so uids 1 and 252 share chain 1.
std::unique_ptr<lum_client>& chain_of(lum_client_manager* mgr, uint32_t uid) {
    return mgr->chains[uid % LUM_CLIENT_CHAINS];
}

// Finds the link that owns a record, so it can be cut out of its chain.
std::unique_ptr<lum_client>* link_of(lum_client_manager* mgr, const lum_client* client) {
    // Points at the owning unique_ptr rather than the record, so release can reassign the link
    // itself.
    std::unique_ptr<lum_client>* link = &chain_of(mgr, client->uid);
    while (*link && link->get() != client)
        link = &(*link)->next;
    return *link ? link : nullptr;
}

// Unlinks and frees a record; its connection closes and its filter goes with it.
void release(lum_client_manager* mgr, lum_client* client) {
    std::unique_ptr<lum_client>* link = link_of(mgr, client);
    if (link == nullptr)
        return;
    // Ownership is taken before next is spliced in, so the freed record no longer has a successor.
    // Destroying it frees only that record, with its connection and mouse filter going through
    // their deleters.
    std::unique_ptr<lum_client> owned = std::move(*link);
    *link = std::move(owned->next);
    mgr->record_count -= 1;
}

uint32_t assign_uid(lum_client_manager* mgr) {
    // Uid 0 is never handed out, because lookups and removal treat it as no client. A zero counter
    // yields 1 and moves on to 2.
    if (mgr->next_uid == 0) {
        mgr->next_uid = 2;
        return 1;
    }
    uint32_t uid = mgr->next_uid++;
    // After 4294967295 is issued the counter reads 0, so it restarts at 1.
    if (mgr->next_uid == 0) {
        mgr->next_uid = 1;
        LUM_WARN("UID counter wrapped around");
    }
    return uid;
}

} // namespace

void lum_client_manager_init(lum_client_manager* mgr) {
    if (mgr == nullptr)
        return;
    // Init is a full reset, so it also clears a manager that already holds records.
    lum_client_manager_cleanup(mgr);
}

void lum_client_manager_cleanup(lum_client_manager* mgr) {
    if (mgr == nullptr)
        return;
    for (auto& head : mgr->chains) {
        // Iteratively, so a long chain cannot recurse through the destructors.
        while (head)
            head = std::move(head->next);
    }
    mgr->record_count = 0;
    mgr->next_uid = 1;
}

lum_client* lum_client_create(lum_client_manager* mgr, int64_t fd, lum_bufferevent_ptr connection) {
    // The connection arrives by value, so on this failure and on the allocation failure it is
    // freed when the function returns.
    if (!connection || fd < 0 || mgr == nullptr) {
        LUM_ERROR("Invalid parameters for client creation");
        return nullptr;
    }
    std::unique_ptr<lum_client> c;
    try {
        c = std::make_unique<lum_client>();
    } catch (const std::bad_alloc&) {
        LUM_ERROR("Failed to allocate memory for client");
        return nullptr;
    }
    c->fd = fd;
    c->uid = assign_uid(mgr);
    // The one reference belongs to the caller, and the record outlives lum_client_remove until
    // that reference is dropped.
    c->ref_count = 1;
    c->state = ACTIVE;
    c->connection = std::move(connection);
    c->mouse_filter = lum_mouse_filter_create();
    c->connected_at = static_cast<int64_t>(std::time(nullptr));
    // A missing mouse filter is logged but does not stop creation; the record keeps a null filter.
    if (!c->mouse_filter)
        LUM_ERROR("Failed to create mouse filter for client %u", c->uid);
    auto& head = chain_of(mgr, c->uid);
    // New records go to the head of their chain.
    c->next = std::move(head);
    head = std::move(c);
    mgr->record_count += 1;
    LUM_TRACE("Created new client with UID: %u", head->uid);
    return head.get();
}

lum_client* lum_client_find_by_uid(lum_client_manager* mgr, uint32_t uid) {
    if (mgr == nullptr || uid == 0)
        return nullptr;
    // Only one chain is walked. Records no longer ACTIVE are skipped, so a disconnected uid looks
    // absent.
    for (lum_client* c = chain_of(mgr, uid).get(); c != nullptr; c = c->next.get()) {
        if (c->uid == uid && c->state == ACTIVE)
            return c;
    }
    return nullptr;
}

lum_client* lum_client_find_by_fd(lum_client_manager* mgr, int64_t fd) {
    if (mgr == nullptr || fd < 0)
        return nullptr;
    // Every chain is scanned, and the first ACTIVE record with the fd wins.
    for (auto& head : mgr->chains) {
        for (lum_client* c = head.get(); c != nullptr; c = c->next.get()) {
            if (c->fd == fd && c->state == ACTIVE)
                return c;
        }
    }
    return nullptr;
}

void lum_client_ref(lum_client* client) {
    if (client != nullptr)
        client->ref_count += 1;
}

void lum_client_unref(lum_client_manager* mgr, lum_client* client) {
    if (mgr == nullptr || client == nullptr)
        return;
    if (client->ref_count == 0) {
        LUM_WARN("Attempted to unref client %u with ref_count already at 0", client->uid);
        return;
    }
    client->ref_count -= 1;
    // A closed session is freed with its last reference too: it is invisible to every
    // lookup already, and keeping it would grow the registry with every reconnect.
    if (client->ref_count != 0 || client->state == ACTIVE)
        return;
    // The uid is copied first because release frees the record.
    uint32_t uid = client->uid;
    release(mgr, client);
    LUM_TRACE("Client %u freed", uid);
}

void lum_client_remove(lum_client_manager* mgr, uint32_t uid) {
    if (mgr == nullptr || uid == 0)
        return;
    lum_client* c = chain_of(mgr, uid).get();
    // Unlike lum_client_find_by_uid, this matches records in any state, so a second removal only
    // marks the record again. For example, a record with ref_count 2 at removal stays DISCONNECTED
    // until two lum_client_unref calls free it.
    while (c != nullptr && c->uid != uid)
        c = c->next.get();
    if (c == nullptr)
        return;
    c->state = DISCONNECTED;
    LUM_TRACE("Client %u marked as disconnected", uid);
    if (c->ref_count != 0)
        return;
    release(mgr, c);
    LUM_TRACE("Client %u removed and freed", uid);
}

int lum_client_get_count(lum_client_manager* mgr) {
    // Counts ACTIVE records only, whereas record_count also includes disconnected records that are
    // still referenced.
    int n = 0;
    lum_client_for_each_active(mgr, [&n](const lum_client&) { ++n; });
    return n;
}

void lum_client_for_each_active(lum_client_manager* mgr,
                                const std::function<void(const lum_client&)>& visit) {
    if (mgr == nullptr)
        return;
    for (auto& head : mgr->chains) {
        // The walk holds raw pointers into the chains, so the visitor must not free records.
        for (const lum_client* c = head.get(); c != nullptr; c = c->next.get()) {
            if (c->state == ACTIVE)
                visit(*c);
        }
    }
}

lum_client* get_client_by_id(uint32_t uid) {
    return lum_client_find_by_uid(&svr_context.clients, uid);
}

lum_client* get_client_by_fd(int64_t fd) {
    return lum_client_find_by_fd(&svr_context.clients, fd);
}

void remove_client(uint32_t uid) {
    lum_client_remove(&svr_context.clients, uid);
}

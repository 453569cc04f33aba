/*
 * Tests the client registry: uid assignment and its wraparound, lookup by uid and by socket
 * through hash chains, and reference counting that keeps a removed client's record alive until its
 * last unref. add_client from the fixture creates and registers clients. Fields of
 * svr_context.clients are written directly to force the edge cases.
 */
#include "handler_fixture.h"

namespace {

using lumtest::HandlerTest;

class Registry : public HandlerTest {};

TEST_F(Registry, UidsStartAtOneAndWrap) {
    lum_client* a = add_client(0);
    lum_client* b = add_client(0);
    EXPECT_EQ(a->uid, 1u);
    EXPECT_EQ(b->uid, 2u);
    // With the counter at the largest uint32, this client takes that value and the next one gets
    // 1, not 0.
    svr_context.clients.next_uid = 4294967295u;
    lum_client* c = add_client(0);
    EXPECT_EQ(c->uid, 4294967295u);
    EXPECT_TRUE(log.has("UID counter wrapped around"));
    EXPECT_EQ(add_client(0)->uid, 1u);
}

TEST_F(Registry, SharedChainFindsEachByOwnUid) {
    lum_client* a = add_client(0);
    // Moving the counter 251 past a's uid puts b in the same chain (uid modulo 251), so a lookup
    // must compare each record's own uid.
    svr_context.clients.next_uid = a->uid + 251;
    lum_client* b = add_client(0);
    EXPECT_EQ(svr_context.clients.chains[a->uid % 251].get(), b); // newer nearer the head
    EXPECT_EQ(lum_client_find_by_uid(&svr_context.clients, a->uid), a);
    EXPECT_EQ(lum_client_find_by_uid(&svr_context.clients, b->uid), b);
    EXPECT_EQ(lum_client_find_by_uid(&svr_context.clients, 0), nullptr);
    EXPECT_EQ(lum_client_find_by_fd(&svr_context.clients, a->fd), a);
    EXPECT_EQ(lum_client_find_by_fd(&svr_context.clients, -1), nullptr);
}

TEST_F(Registry, RemoveWaitsForLastReference) {
    lum_client* a = add_client(0);
    uint32_t uid = a->uid;
    // With two references, remove only marks the client disconnected: it leaves the live count at
    // once, but its record stays until both references are dropped.
    lum_client_ref(a); // two references now
    lum_client_remove(&svr_context.clients, uid);
    EXPECT_TRUE(log.has("Client " + std::to_string(uid) + " marked as disconnected"));
    EXPECT_EQ(lum_client_get_count(&svr_context.clients), 0);
    EXPECT_EQ(svr_context.clients.record_count, 1);
    lum_client_unref(&svr_context.clients, a);
    EXPECT_EQ(svr_context.clients.record_count, 1);
    lum_client_unref(&svr_context.clients, a);
    EXPECT_TRUE(log.has("Client " + std::to_string(uid) + " freed"));
    EXPECT_EQ(svr_context.clients.record_count, 0);
}

TEST_F(Registry, UnrefAtZeroWarnsAndChangesNothing) {
    lum_client* a = add_client(0);
    // With ref_count forced to 0, an extra unref only logs a warning; it neither underflows the
    // count nor frees the record.
    a->ref_count = 0;
    lum_client_unref(&svr_context.clients, a);
    EXPECT_TRUE(log.has("with ref_count already at 0"));
    EXPECT_EQ(a->ref_count, 0);
    EXPECT_EQ(svr_context.clients.record_count, 1);
}

TEST_F(Registry, ClosedClientIsFreedWithItsLastReference) {
    lum_client* a = add_client(0);
    add_client(0);
    // A CLOSED client without a connection is no longer counted as live; dropping its only
    // reference frees it and leaves the other client's record.
    a->state = CLOSED;
    a->connection.reset();
    EXPECT_EQ(lum_client_get_count(&svr_context.clients), 1);
    lum_client_unref(&svr_context.clients, a);
    EXPECT_EQ(svr_context.clients.record_count, 1);
}

TEST_F(Registry, CreationRejectsBadArguments) {
    // fd 3 with a null third argument is refused with a logged error and a null result.
    EXPECT_EQ(lum_client_create(&svr_context.clients, 3, nullptr), nullptr);
    EXPECT_TRUE(log.has("Invalid parameters for client creation"));
}

} // namespace

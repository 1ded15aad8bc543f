/*
 * Checks the store behind named channels, which serve both as signals to wait for and as locks.
 * Registering either goes through at once or gives a queued entry with an id and a wake end, which
 * queued() unpacks and seen() inspects without blocking. A queued locker gets the lock in two
 * steps: an unlock wakes it, then it must call accept_lock with its id. The tests also follow
 * entries that are dropped, abandoned or cut off by a shutdown.
 */
#include "context/wait_for_store.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace zenk::server {
namespace {

WaitForQueued queued(WaitForRegistration registration) {
    EXPECT_TRUE(std::holds_alternative<WaitForQueued>(registration));
    // If the registration was not queued, `std::get` throws and ends the test, so no caller goes
    // on with an empty entry.
    return std::get<WaitForQueued>(std::move(registration));
}

// What the wake end holds now: nothing yet, a wake, or closed without one.
enum class Seen { Nothing, Ready, Shutdown, Closed };
Seen seen(WaitForQueued& waiter) {
    auto got = waiter.wake.try_recv();
    if (got) return *got == WaitForWake::Ready ? Seen::Ready : Seen::Shutdown;
    return got.error() == async::TryRecvError::Closed ? Seen::Closed : Seen::Nothing;
}

TEST(WaitForStore, OneSignalReleasesEveryQueuedWaiterAndAPendingOneReleasesOnlyOne) {
    WaitForStore store;
    std::vector<WaitForQueued> waiters;
    for (int i = 0; i < 3; ++i) waiters.push_back(queued(store.register_wait("ch")));
    ASSERT_TRUE(store.signal("ch"));
    for (auto& waiter : waiters) EXPECT_EQ(seen(waiter), Seen::Ready);
    EXPECT_FALSE(store.has_channel("ch"));

    // Two signals with nobody waiting: one later waiter goes through.
    ASSERT_TRUE(store.signal("ch"));
    ASSERT_TRUE(store.signal("ch"));
    // The second signal added nothing to the first: this waiter uses up the pending one, and the
    // next has to queue.
    EXPECT_TRUE(std::holds_alternative<WaitForReady>(store.register_wait("ch")));
    auto blocked = queued(store.register_wait("ch"));
    EXPECT_EQ(seen(blocked), Seen::Nothing);
}

TEST(WaitForStore, UnlockHandsTheLockToTheNextLiveLockerInOrder) {
    WaitForStore store;
    ASSERT_TRUE(std::holds_alternative<WaitForReady>(store.register_lock("ch")));
    auto gone = queued(store.register_lock("ch"));
    auto second = queued(store.register_lock("ch"));
    auto third = queued(store.register_lock("ch"));
    { auto dropped = std::move(gone); }  // its requester went away without cleaning up

    // `gone` stood ahead of `second`, but its wake end is destroyed, so the unlock passes over it.
    ASSERT_TRUE(store.unlock("ch"));
    EXPECT_EQ(seen(second), Seen::Ready);
    EXPECT_EQ(seen(third), Seen::Nothing);
    EXPECT_TRUE(store.accept_lock("ch", second.waiter_id));
    // A grant can be taken only once; the same id is refused the second time.
    EXPECT_FALSE(store.accept_lock("ch", second.waiter_id));

    ASSERT_TRUE(store.unlock("ch"));
    EXPECT_EQ(seen(third), Seen::Ready);
    // A second unlock before the grantee took it: the grant is cancelled.
    ASSERT_TRUE(store.unlock("ch"));
    // With the grant cancelled and nobody else queued, the channel itself is gone, so a further
    // unlock finds nothing locked.
    EXPECT_FALSE(store.accept_lock("ch", third.waiter_id));
    EXPECT_FALSE(store.has_channel("ch"));

    auto refused = store.unlock("ch");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "channel ch not locked");
}

TEST(WaitForStore, AbandonedWaitersLeaveNothingBehindAndUntakenGrantsMoveOn) {
    WaitForStore store;
    auto waiter = queued(store.register_wait("w"));
    // The last argument tells the kind of entry: false for one from register_wait, true for one
    // from register_lock.
    store.abandon("w", waiter.waiter_id, false);
    EXPECT_FALSE(store.has_channel("w"));

    ASSERT_TRUE(std::holds_alternative<WaitForReady>(store.register_lock("l")));
    auto granted = queued(store.register_lock("l"));
    auto next = queued(store.register_lock("l"));
    ASSERT_TRUE(store.unlock("l"));
    ASSERT_EQ(seen(granted), Seen::Ready);
    store.abandon("l", granted.waiter_id, true);  // handed the lock, never took it
    // Abandoning an untaken grant acts like an unlock, so `next` is woken without a further call.
    EXPECT_EQ(seen(next), Seen::Ready);
    EXPECT_TRUE(store.accept_lock("l", next.waiter_id));

    ASSERT_TRUE(store.unlock("l"));
    EXPECT_FALSE(store.has_channel("l"));
    EXPECT_EQ(store.channel_count(), 0u);
}

TEST(WaitForStore, ShutdownWakesEveryoneAndRefusesEverythingAfter) {
    WaitForStore store;
    auto waiter = queued(store.register_wait("a"));
    ASSERT_TRUE(std::holds_alternative<WaitForReady>(store.register_lock("b")));
    auto locker = queued(store.register_lock("b"));
    store.shutdown();
    EXPECT_EQ(seen(waiter), Seen::Shutdown);
    EXPECT_EQ(seen(locker), Seen::Shutdown);
    EXPECT_EQ(store.channel_count(), 0u);

    EXPECT_TRUE(std::holds_alternative<WaitForShuttingDown>(store.register_wait("a")));
    EXPECT_TRUE(std::holds_alternative<WaitForShuttingDown>(store.register_lock("c")));
    // "b" was locked before the shutdown, yet its unlock is refused with the same error as the
    // signal.
    for (auto result : {store.signal("a"), store.unlock("b")}) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), "server error: wait-for store is shutting down");
    }
}

}  // namespace
}  // namespace zenk::server

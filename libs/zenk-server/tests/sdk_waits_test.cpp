/*
 * Checks how running SDK waits are registered, cancelled and forgotten. A wait is keyed by owner
 * and wait id, and also carries the connection and the user that registered it. Registering gives
 * a signal that a later cancel fires, or reports that a cancel came first. The remaining tests
 * cover closed connections, the guard for abandoned requests and the bounded set of keys.
 */
#include "sdk/sdk_waits.hpp"

#include <gtest/gtest.h>

namespace zenk::server {
namespace {

constexpr std::uint32_t kAlice = 1000;
constexpr std::uint32_t kBob = 1001;

// Registering can give an error, a wait that is already cancelled, or a live signal. Only the
// second gives true here, so a false result alone does not prove that the wait was registered.
bool cancelled_at_once(const proto::Result<std::variant<SdkWaitState::AlreadyCancelled, SdkWaitState::CancelSignal>>&
                           registered) {
    return registered && std::holds_alternative<SdkWaitState::AlreadyCancelled>(*registered);
}

TEST(SdkWaitState, AnyConnectionOfTheSameUserCancelsARunningWait) {
    SdkWaitState waits;
    auto registered = waits.register_wait(1, kAlice, 7, 100);
    ASSERT_TRUE(registered);
    auto& signal = std::get<SdkWaitState::CancelSignal>(*registered);

    EXPECT_FALSE(waits.cancel(kBob, 7, 100));          // another user
    EXPECT_FALSE(waits.cancel(std::nullopt, 7, 100));  // a user that could not be told
    EXPECT_FALSE(signal.try_recv());
    EXPECT_EQ(waits.registry().size(), 1u);

    EXPECT_TRUE(waits.cancel(kAlice, 7, 100));  // from a second connection of the same user
    EXPECT_TRUE(signal.try_recv());
    EXPECT_FALSE(waits.cancel(kAlice, 7, 100));  // finished: a late cancel changes nothing
    // The key 7, 100 is used again on purpose: had the late cancel been remembered as an early
    // one, this wait would start out cancelled.
    EXPECT_FALSE(cancelled_at_once(waits.register_wait(1, kAlice, 7, 100)));  // nor reaches a new wait
}

TEST(SdkWaitState, AnEarlyCancelCountsOnlyForAWaitOfTheSameUser) {
    SdkWaitState waits;
    EXPECT_FALSE(waits.cancel(kBob, 7, 100));
    auto other = waits.register_wait(1, kAlice, 7, 100);
    EXPECT_FALSE(cancelled_at_once(other));  // Bob's cancel does not reach Alice's wait
    EXPECT_TRUE(waits.complete(7, 100));

    // False only says that no running wait was hit. The cancel is still remembered for Alice, so
    // the next registration of 7, 101 comes back cancelled and adds nothing to the registry.
    EXPECT_FALSE(waits.cancel(kAlice, 7, 101));
    EXPECT_TRUE(cancelled_at_once(waits.register_wait(3, kAlice, 7, 101)));  // any connection of hers
    EXPECT_EQ(waits.registry().size(), 0u);

    EXPECT_FALSE(waits.cancel(std::nullopt, 7, 102));  // not remembered without a user
    EXPECT_FALSE(cancelled_at_once(waits.register_wait(3, std::nullopt, 7, 102)));
}

TEST(SdkWaitState, DuplicatesAreRefusedAndAClosedConnectionCancelsItsWaits) {
    SdkWaitState waits;
    auto first = waits.register_wait(1, kAlice, 7, 100);
    // The connection differs but owner and wait id are the same, so the two clash: the connection
    // is not part of the key.
    auto duplicate = waits.register_wait(2, kAlice, 7, 100);
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error().message(), "server error: SDK wait 100 could not be registered for owner 7");

    // Only the first registration belongs to connection 1, and dropping the connection must both
    // fire its signal and remove its entry.
    waits.remove_connection(1);
    EXPECT_TRUE(std::get<SdkWaitState::CancelSignal>(*first).try_recv());
    EXPECT_EQ(waits.registry().size(), 0u);
}

TEST(SdkWaitState, AnAbandonedRequestCancelsItsWaitWhateverItsUser) {
    async::Guarded<SdkWaitState> guarded;
    auto registered = guarded.with([](SdkWaitState& waits) { return waits.register_wait(1, std::nullopt, 7, 100); });
    ASSERT_TRUE(registered);
    { RegisteredSdkWaitGuard guard(guarded, {7, 100}); }
    EXPECT_TRUE(std::get<SdkWaitState::CancelSignal>(*registered).try_recv());
    EXPECT_EQ(guarded.with([](SdkWaitState& waits) { return waits.registry().size(); }), 0u);

    auto again = guarded.with([](SdkWaitState& waits) { return waits.register_wait(1, kAlice, 7, 101); });
    {
        RegisteredSdkWaitGuard guard(guarded, {7, 101});
        // Disarming takes away only the guard's own cleanup. It does not complete the wait, so the
        // entry is still counted below.
        guard.disarm();  // ended by itself
    }
    EXPECT_EQ(guarded.with([](SdkWaitState& waits) { return waits.registry().size(); }), 1u);
}

TEST(BoundedSdkWaitKeys, ForgetsTheOldestBeyondTheLimit) {
    BoundedSdkWaitKeys keys;
    // The bound is inclusive, so kLimit + 1 different keys go in and exactly one, the first with i
    // = 0, has to drop out.
    for (std::uint64_t i = 0; i <= BoundedSdkWaitKeys::kLimit; ++i) keys.insert({1, i});
    EXPECT_EQ(keys.size(), BoundedSdkWaitKeys::kLimit);
    EXPECT_FALSE(keys.contains({1, 0}));
    EXPECT_TRUE(keys.contains({1, BoundedSdkWaitKeys::kLimit}));
}

}  // namespace
}  // namespace zenk::server

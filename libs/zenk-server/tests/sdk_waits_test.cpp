#include "sdk/sdk_waits.hpp"

#include <gtest/gtest.h>

namespace zenk::server {
namespace {

bool cancelled_at_once(const proto::Result<std::variant<SdkWaitState::AlreadyCancelled, SdkWaitState::CancelSignal>>&
                           registered) {
    return registered && std::holds_alternative<SdkWaitState::AlreadyCancelled>(*registered);
}

TEST(SdkWaitState, OnlyTheConnectionThatMadeAWaitCancelsIt) {
    SdkWaitState waits;
    auto registered = waits.register_wait(1, 7, 100);
    ASSERT_TRUE(registered);
    auto& signal = std::get<SdkWaitState::CancelSignal>(*registered);

    EXPECT_FALSE(waits.cancel(2, 7, 100));  // another connection
    EXPECT_FALSE(signal.try_recv());
    EXPECT_EQ(waits.registry().size(), 1u);

    EXPECT_TRUE(waits.cancel(1, 7, 100));
    EXPECT_TRUE(signal.try_recv());
    EXPECT_FALSE(waits.cancel(1, 7, 100));  // finished: a late cancel changes nothing
}

TEST(SdkWaitState, AnEarlyCancelCountsOnlyForTheSameConnection) {
    SdkWaitState waits;
    EXPECT_FALSE(waits.cancel(2, 7, 100));
    auto other = waits.register_wait(1, 7, 100);
    EXPECT_FALSE(cancelled_at_once(other));  // connection 2's cancel does not reach connection 1's wait
    EXPECT_TRUE(waits.complete(7, 100));

    EXPECT_FALSE(waits.cancel(3, 7, 101));
    EXPECT_TRUE(cancelled_at_once(waits.register_wait(3, 7, 101)));
}

TEST(SdkWaitState, DuplicatesAreRefusedAndAClosedConnectionCancelsItsWaits) {
    SdkWaitState waits;
    auto first = waits.register_wait(1, 7, 100);
    auto duplicate = waits.register_wait(2, 7, 100);
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error().message(), "server error: SDK wait 100 could not be registered for owner 7");

    waits.remove_connection(1);
    EXPECT_TRUE(std::get<SdkWaitState::CancelSignal>(*first).try_recv());
    EXPECT_EQ(waits.registry().size(), 0u);
}

TEST(BoundedSdkWaitKeys, ForgetsTheOldestBeyondTheLimit) {
    BoundedSdkWaitKeys keys;
    for (std::uint64_t i = 0; i <= BoundedSdkWaitKeys::kLimit; ++i) keys.insert({1, i});
    EXPECT_EQ(keys.size(), BoundedSdkWaitKeys::kLimit);
    EXPECT_FALSE(keys.contains({1, 0}));
    EXPECT_TRUE(keys.contains({1, BoundedSdkWaitKeys::kLimit}));
}

}  // namespace
}  // namespace zenk::server

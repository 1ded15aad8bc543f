/*
 * Checks the bookkeeping of pane output subscriptions, which can be found by id, by connection and
 * by pane. subscribe first drops what has gone stale, then applies the limits and hands out the
 * next id. The removal calls must leave the three views in agreement, so the tests remove through
 * one and look through another. The current instant is passed in by the caller, which lets the
 * tests jump over the stale period without waiting.
 */
#include "zenk/core/events/subscription_registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace zenk::core::events {
namespace {

using namespace std::chrono_literals;

const MonotonicInstant kT0{};

// Builds a key from session name and pane id. Both parts count: pane 5 of "work" and pane 5 of
// "other" are different panes to the registry.
PaneOutputSubscriptionKey pane(std::uint32_t id, const char* session = "work") {
    return {proto::SessionName::make(session).value(), id};
}

TEST(EventsSubscriptionRegistry, FirstIdIsOneAndIdsAreNeverReused) {
    SubscriptionRegistry registry;
    const auto first = registry.subscribe(1, pane(0), kT0);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->id, 1u);
    EXPECT_EQ(first->created_at, kT0);
    EXPECT_EQ(first->last_touched, kT0);
    ASSERT_TRUE(registry.unsubscribe(1).has_value());
    EXPECT_FALSE(registry.unsubscribe(1).has_value());
    // Connection 1 holds nothing at this point, yet the counter goes on to 2, so an old id kept by
    // a client cannot come to mean a newer subscription.
    EXPECT_EQ(registry.subscribe(1, pane(0), kT0)->id, 2u);
}

TEST(EventsSubscriptionRegistry, PerConnectionLimitHoldsAcrossPanes) {
    SubscriptionRegistry registry;
    // Sixteen different panes, so that only the limit per connection can be reached and not the
    // one per pane.
    for (std::uint32_t i = 0; i < 16; ++i) ASSERT_TRUE(registry.subscribe(1, pane(i), kT0).has_value());
    const auto refused = registry.subscribe(1, pane(99), kT0);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), (SubscriptionLimitExceeded{SubscriptionLimitExceeded::Scope::Connection, 16}));
    EXPECT_EQ(refused.error().text(), "pane output subscription limit exceeded for connection (limit 16)");
    EXPECT_TRUE(registry.subscribe(2, pane(99), kT0).has_value());  // another connection is not affected
    // The argument is a subscription id, not a connection. Id 3 was given to connection 1 for pane
    // 2, so removing it opens one slot for that connection.
    registry.unsubscribe(3);
    EXPECT_TRUE(registry.subscribe(1, pane(99), kT0).has_value());
}

TEST(EventsSubscriptionRegistry, PerPaneLimitAndZeroLimits) {
    SubscriptionRegistry registry(SubscriptionLimits{.max_per_connection = 16, .max_per_pane = 2});
    // Three different connections ask for the same pane, which keeps each of them far below its
    // own limit of 16 and leaves the pane limit of 2 to refuse the third.
    ASSERT_TRUE(registry.subscribe(1, pane(5), kT0).has_value());
    ASSERT_TRUE(registry.subscribe(2, pane(5), kT0).has_value());
    const auto refused = registry.subscribe(3, pane(5), kT0);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "pane output subscription limit exceeded for pane (limit 2)");
    EXPECT_TRUE(registry.subscribe(3, pane(5, "other"), kT0).has_value());  // same pane id, other session

    // The limit that is not named keeps its default. Calling error() without a check relies on a
    // zero limit refusing even the first subscription.
    SubscriptionRegistry none(SubscriptionLimits{.max_per_connection = 0});
    EXPECT_EQ(none.subscribe(1, pane(0), kT0).error().scope, SubscriptionLimitExceeded::Scope::Connection);
    SubscriptionRegistry no_pane(SubscriptionLimits{.max_per_pane = 0});
    EXPECT_EQ(no_pane.subscribe(1, pane(0), kT0).error().scope, SubscriptionLimitExceeded::Scope::Pane);
}

TEST(EventsSubscriptionRegistry, StaleAfterExactlyThreeHundredSeconds) {
    SubscriptionRegistry registry;
    registry.subscribe(1, pane(0), kT0);
    // The boundary belongs to the stale side: an age of 299.999 s is kept, an age of 300 s is
    // removed.
    EXPECT_TRUE(registry.cleanup_stale(kT0 + 300s - 1ms).empty());
    const auto removed = registry.cleanup_stale(kT0 + 300s);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].id, 1u);
    EXPECT_FALSE(registry.contains_pane(pane(0)));
}

TEST(EventsSubscriptionRegistry, TouchKeepsAliveButCannotReviveAStaleOne) {
    SubscriptionRegistry registry;
    registry.subscribe(1, pane(0), kT0);
    const auto touched = registry.touch(1, kT0 + 200s);
    ASSERT_TRUE(touched.has_value());
    EXPECT_EQ(touched->last_touched, kT0 + 200s);
    EXPECT_EQ(registry.get(1)->last_touched, kT0 + 200s);
    // The age counts from the last touch, so it is 400 - 200 = 200 s here, although the
    // subscription was created 400 s ago.
    EXPECT_TRUE(registry.cleanup_stale(kT0 + 400s).empty());
    // 500 - 200 = 300 s, which is stale. The touch fails, and since get takes no instant, its
    // empty answer below shows that touch itself removed the entry.
    EXPECT_FALSE(registry.touch(1, kT0 + 500s).has_value());
    EXPECT_FALSE(registry.get(1).has_value());
}

TEST(EventsSubscriptionRegistry, SubscribeFromAnyConnectionDropsStaleOnes) {
    SubscriptionRegistry registry(SubscriptionLimits{.max_per_connection = 1});
    registry.subscribe(1, pane(0), kT0);
    // The call comes from connection 2, but it also clears the stale entry of connection 1.
    EXPECT_TRUE(registry.subscribe(2, pane(1), kT0 + 300s).has_value());
    EXPECT_FALSE(registry.get(1).has_value());
    EXPECT_TRUE(registry.subscribe(1, pane(0), kT0 + 300s).has_value());  // its slot is free again
}

TEST(EventsSubscriptionRegistry, RemoveConnectionClearsEveryPaneItCovered) {
    SubscriptionRegistry registry;
    registry.subscribe(1, pane(0), kT0);
    registry.subscribe(1, pane(1), kT0);
    registry.subscribe(2, pane(1), kT0);
    EXPECT_EQ(registry.remove_connection(1).size(), 2u);
    EXPECT_FALSE(registry.contains_pane(pane(0)));
    EXPECT_TRUE(registry.contains_pane(pane(1)));
    // Ids 1 and 2 went with connection 1. Pane 1 was shared, so it stays known through id 3 until
    // connection 2 is removed as well.
    EXPECT_EQ(registry.ids_for_pane(pane(1)), (std::vector<std::uint64_t>{3}));
    EXPECT_EQ(registry.remove_connection(2).size(), 1u);
    EXPECT_FALSE(registry.contains_pane(pane(1)));
    EXPECT_EQ(registry.size(), 0u);
}

TEST(EventsSubscriptionRegistry, RemovePaneAndRemoveIdsKeepTheIndexesInStep) {
    SubscriptionRegistry registry(SubscriptionLimits{.max_per_connection = 2});
    registry.subscribe(1, pane(0), kT0);  // 1
    registry.subscribe(1, pane(1), kT0);  // 2
    registry.subscribe(2, pane(0), kT0);  // 3
    // Takes ids 1 and 3, which belong to different connections. Connection 1 keeps only id 2, so
    // its count must drop from 2 to 1 for the next subscribe to pass the limit.
    auto removed = registry.remove_pane(pane(0));
    std::vector<std::uint64_t> ids;
    for (auto& r : removed) ids.push_back(r.id);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 3}));
    EXPECT_TRUE(registry.subscribe(1, pane(2), kT0).has_value());  // connection 1 holds one again

    // Id 4 came from the subscribe just above, and 77 was never given out. Unknown ids are
    // skipped, and the removed entries come back in the order asked for, not in id order.
    const std::uint64_t order[] = {4, 77, 2};
    const auto by_ids = registry.remove_ids(order);
    ASSERT_EQ(by_ids.size(), 2u);
    EXPECT_EQ(by_ids[0].id, 4u);
    EXPECT_EQ(by_ids[1].id, 2u);
    // Ids 2 and 4 were the last ones of connection 1, so nothing may be left under it.
    EXPECT_TRUE(registry.remove_connection(1).empty());
}

}  // namespace
}  // namespace zenk::core::events

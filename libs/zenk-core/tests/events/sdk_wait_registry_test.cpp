/*
 * Checks that a wait is identified by its owner and wait id together, while the connection is only
 * recorded beside them. Waits leave by key or by connection, and the tests follow one kind of
 * removal with the other to show that both see the same set. Each test builds its own registry.
 */
#include "zenk/core/events/sdk_wait_registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace zenk::core::events {
namespace {

TEST(EventsSdkWaitRegistry, DuplicateKeyIsRefusedUntilRemoved) {
    SdkWaitRegistry registry;
    EXPECT_TRUE(registry.register_wait(1, 10, 100));
    EXPECT_FALSE(registry.register_wait(2, 10, 100));  // same key from another connection
    EXPECT_TRUE(registry.register_wait(1, 11, 100));   // other owner, same wait id
    // The entry holds owner, wait id and connection, whereas register_wait takes the connection
    // first. Connection 1 in the result shows that the refused call did not replace the holder.
    EXPECT_EQ(registry.remove(10, 100), (SdkWaitEntry{10, 100, 1}));
    EXPECT_FALSE(registry.remove(10, 100).has_value());
    EXPECT_TRUE(registry.register_wait(2, 10, 100));
}

TEST(EventsSdkWaitRegistry, RemoveConnectionTakesOnlyItsWaits) {
    SdkWaitRegistry registry;
    registry.register_wait(1, 10, 1);
    registry.register_wait(1, 10, 2);
    registry.register_wait(2, 20, 1);
    auto removed = registry.remove_connection(1);
    // Sorted by wait id so that the comparison does not depend on the order in which entries are
    // returned.
    std::sort(removed.begin(), removed.end(), [](auto& a, auto& b) { return a.wait_id < b.wait_id; });
    EXPECT_EQ(removed, (std::vector<SdkWaitEntry>{{10, 1, 1}, {10, 2, 1}}));
    EXPECT_TRUE(registry.remove_connection(1).empty());
    EXPECT_EQ(registry.size(), 1u);
    EXPECT_TRUE(registry.remove(20, 1).has_value());
    EXPECT_TRUE(registry.remove_connection(2).empty());  // its index went with its last wait
}

}  // namespace
}  // namespace zenk::core::events

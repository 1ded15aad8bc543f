#include "connection/user_shares.hpp"

#include <gtest/gtest.h>

namespace zenk::server {
namespace {

// Each user has its own share of connections and of held input; a
// connection's input counts as what it holds now, and going below the
// share again lets the user's connections hold more.
TEST(UserSharesTest, EachUserHasItsOwnShareOfConnectionsAndHeldInput) {
    UserShares shares(2, 100);
    auto first = shares.take(7);
    auto second = shares.take(7);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(shares.take(7)) << "a third connection of the same user";
    auto other = shares.take(8);
    ASSERT_TRUE(other);

    EXPECT_TRUE(first->hold(60));
    EXPECT_FALSE(second->hold(41)) << "60 + 41 is past the share";
    EXPECT_TRUE(second->hold(40));
    EXPECT_TRUE(other->hold(100)) << "another user's share";
    EXPECT_TRUE(first->hold(10));
    EXPECT_TRUE(second->hold(90));
    EXPECT_TRUE(first->hold(0));

    // A connection that ends gives back its slot and what it held.
    second.reset();
    EXPECT_TRUE(first->hold(100));
    EXPECT_TRUE(shares.take(7));
}

}  // namespace
}  // namespace zenk::server

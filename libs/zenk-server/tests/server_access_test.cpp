/*
 * Checks who may use the server and how users are named. The store maps uids to access modes, with
 * fixed rights for root and the owner. The passwd helpers turn file text into entries and resolve
 * names or ids against them. Request validation refuses flags that contradict each other before
 * anything is applied.
 */
#include "access/server_access.hpp"

#include <gtest/gtest.h>

#include "server_access_request.hpp"

#include "zenk/proto/request_payload.hpp"

namespace zenk::server {
namespace {

TEST(ServerAccessStore, RootAndOwnerAreReadWriteAndCannotBeChanged) {
    ServerAccessStore store(1000, 1000);
    EXPECT_EQ(store.mode_for(0), AccessMode::ReadWrite);
    EXPECT_EQ(store.mode_for(1000), AccessMode::ReadWrite);
    EXPECT_EQ(store.mode_for(1001), AccessMode::Denied);
    for (std::uint32_t uid : {0u, 1000u}) {
        auto set = store.set_mode(uid, AccessMode::ReadOnly);
        ASSERT_FALSE(set.has_value());
        EXPECT_EQ(set.error().message(), "server error: root and the server owner cannot be modified");
        EXPECT_FALSE(store.remove(uid).has_value());
        // Read again after both refusals, to show that a refused change or removal leaves the mode
        // as it was.
        EXPECT_EQ(store.mode_for(uid), AccessMode::ReadWrite);
    }
}

TEST(ServerAccessStore, EntriesAreAddedChangedAndRemoved) {
    ServerAccessStore store(1000, 1000);
    ASSERT_TRUE(store.set_mode(1001, AccessMode::ReadOnly).has_value());
    EXPECT_EQ(store.mode_for(1001), AccessMode::ReadOnly);
    // Setting a mode for a uid that already has one replaces it; no removal is needed in between.
    ASSERT_TRUE(store.set_mode(1001, AccessMode::ReadWrite).has_value());
    EXPECT_EQ(store.mode_for(1001), AccessMode::ReadWrite);
    ASSERT_TRUE(store.remove(1001).has_value());
    EXPECT_EQ(store.mode_for(1001), AccessMode::Denied);
}

TEST(ServerAccessStore, ListShowsEveryoneButRootInUidOrder) {
    // Ids that no password entry names are shown in decimal.
    ServerAccessStore store(4000000001u, 4000000001u);
    // The higher id is set first, so the sorted list cannot come from insertion order. The owner
    // is listed without ever being set.
    ASSERT_TRUE(store.set_mode(4000000003u, AccessMode::ReadOnly).has_value());
    ASSERT_TRUE(store.set_mode(4000000002u, AccessMode::ReadWrite).has_value());
    EXPECT_EQ(store.render_list(), "4000000001 (W)\n4000000002 (W)\n4000000003 (R)\n");
}

TEST(Passwd, MalformedLinesAreSkipped) {
    // Four of the nine lines survive. A uid may have a leading plus, but not a minus, and may not
    // be empty or exceed 32 bits: 4294967296 is one too large, while 4294967295 still fits. The
    // line for max also shows that three fields are enough.
    auto entries = parse_passwd(
        "root:x:0:0:root:/root:/bin/sh\n"
        "short:x\n"
        "plus:x:+7:7::/:/bin/sh\n"
        "neg:x:-1:1::/:\n"
        "big:x:4294967296:1::/:\n"
        "empty:x::1::/:\n"
        "max:x:4294967295\n"
        "\n"
        "last:x:12:12::/:");
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "root");
    EXPECT_EQ(entries[1].name, "plus");
    EXPECT_EQ(entries[1].uid, 7u);
    EXPECT_EQ(entries[2].uid, 4294967295u);
    EXPECT_EQ(entries[3].name, "last");
}

TEST(Passwd, UsersResolveByNameThenById) {
    // Built to collide: one user is named 1002 while bob has that id, and alice and alias share
    // the id 1001.
    const std::vector<PasswdEntry> entries{{"alice", 1001}, {"1002", 1003}, {"bob", 1002}, {"alias", 1001}};
    auto by_name = resolve_user("bob", entries);
    ASSERT_TRUE(by_name.has_value());
    EXPECT_EQ(*by_name, (std::pair<std::string, std::uint32_t>{"bob", 1002}));
    // A name that looks like a number wins over the id.
    EXPECT_EQ(resolve_user("1002", entries)->second, 1003u);
    // Nobody is named 1001, so the text is read as an id, and the first entry with that id wins
    // over alias.
    EXPECT_EQ(resolve_user("1001", entries)->first, "alice");
    EXPECT_EQ(resolve_user("+1001", entries)->first, "alice");
    for (const char* unknown : {"carol", "4242", ""}) {
        auto failed = resolve_user(unknown, entries);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().message(), std::string("server error: unknown user: ") + unknown);
    }
    // A number is no way around the list: without an entry that has this id, it is as unknown as
    // any name.
    EXPECT_EQ(resolve_user("1001", {}).error().message(), "server error: unknown user: 1001");
    EXPECT_EQ(user_name_for_uid(1001, entries), "alice");
    // The other direction cannot fail: a uid without an entry is shown as its decimal digits.
    EXPECT_EQ(user_name_for_uid(77, entries), "77");
}

TEST(ServerAccessRequest, InvalidFlagCombinationsAreRefusedInOrder) {
    struct Case {
        proto::ServerAccessRequest request;
        const char* message;
    };
    // The first request breaks three rules at once: -a with -d, -r with -w, and no user. Only the
    // first message comes back, so the order of the checks is part of what clients see.
    const Case cases[] = {
        {testing::access_request("adrw"), "-a and -d cannot be used together"},
        {testing::access_request("rw", "x"), "-r and -w cannot be used together"},
        {testing::access_request("l", "x"), "server-access -l does not accept a user argument"},
        {testing::access_request("a"), "missing user argument"},
    };
    for (const auto& c : cases) {
        auto valid = validate_server_access_request(c.request);
        ASSERT_FALSE(valid.has_value()) << c.message;
        EXPECT_EQ(valid.error().message(), std::string("server error: ") + c.message);
    }
    EXPECT_TRUE(validate_server_access_request(testing::access_request("l")).has_value());
    // A user with no flags at all is a valid request.
    EXPECT_TRUE(validate_server_access_request(testing::access_request("", "x")).has_value());
}

}  // namespace
}  // namespace zenk::server

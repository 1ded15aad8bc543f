/*
 * Checks how the session store hands out ids and names and how it keeps track of session groups.
 * Sessions are created, inserted, renamed or removed through the store, and the tests then read
 * its counters, its sessions and the map from group name to owning session. Session, pane and
 * window ids come from separate counters, which must stay ahead of the ids in use even when a
 * session is brought in from outside. The last test works on sessions directly, without a store,
 * to check which window a group member shows after it is synchronised.
 */
#include <gtest/gtest.h>

#include "session/session_test_util.hpp"
#include "zenk/core/session/session_store.hpp"

namespace zenk::core {
namespace {

using namespace testing;
using proto::SessionName;
constexpr TerminalSize kSize{80, 24};

std::vector<std::string> names(const std::vector<SessionName>& v) {
    std::vector<std::string> out;
    for (const auto& n : v) out.push_back(n.str());
    return out;
}

TEST(SessionStoreIds, AutomaticNamesFollowSessionIds) {
    SessionStore fresh;
    EXPECT_EQ(must(fresh.create_auto_named_session_with_base_index(kSize, 0)).str(), "0");
    EXPECT_EQ(must(fresh.create_auto_named_session_with_base_index(kSize, 0)).str(), "1");
    // Pane and window id 90 lie far above what the store has handed out, so both counters have to
    // jump to 91 or would in time reach an id already in use.
    Session taken = Session::new_with_initial_window(sname("2"), kSize, 0, proto::PaneId{90},
                                                     proto::WindowId{90});
    taken.id = proto::SessionId{1};  // collides: gets a fresh id
    ASSERT_TRUE(fresh.insert_existing_session(taken));
    EXPECT_EQ(fresh.session(sname("2"))->id, proto::SessionId{2});
    EXPECT_EQ(fresh.next_pane_id(), 91u);  // raised above the inserted session's panes
    EXPECT_EQ(fresh.window_id_counter()->peek(), 91u);
    // Automatic names are taken from the session id. The inserted session used up id 2, so the
    // next one is 3 and its name does not collide with the existing "2".
    auto third = must(fresh.create_auto_named_session_with_base_index(kSize, 0));
    EXPECT_EQ(third.str(), "3");
    EXPECT_EQ(fresh.session(third)->id, proto::SessionId{3});
    EXPECT_EQ(fresh.next_session_id(), 4u);
}

TEST(SessionStoreIds, FirstSessionGetsZeroIds) {
    SessionStore store;
    ASSERT_TRUE(store.create_session_with_base_index(sname("a"), kSize, 1));
    const Session* a = store.session(sname("a"));
    EXPECT_EQ(a->id, proto::SessionId{0});
    // The base index 1 sets only where the first window is placed; ids still start at 0.
    EXPECT_EQ(a->active_window, 1u);
    EXPECT_EQ(a->window().id, proto::WindowId{0});
    EXPECT_EQ(a->window().panes[0].id, proto::PaneId{0});
    // The session holds the store's own counter, so windows it creates later get ids that are
    // unique across the store.
    EXPECT_EQ(a->window_ids, store.window_id_counter());
}

TEST(SessionStoreIds, FailedCreationsUseUpNothingButTheSessionId) {
    SessionStore store;
    ASSERT_TRUE(store.create_session_with_base_index(sname("a"), kSize, 0));
    auto dup = store.create_session_with_base_index(sname("a"), kSize, 0);
    EXPECT_EQ(dup.error().message(), "duplicate session: a");
    EXPECT_EQ(store.next_session_id(), 2u);  // advanced even though it failed
    const auto panes = store.next_pane_id();
    const auto windows = store.window_id_counter()->peek();
    // An explicitly given id that is in use is refused without advancing any counter, so the
    // automatic session at the end still gets id 2 and is named after it.
    auto clash = store.create_session_with_base_index_and_id(sname("b"), kSize, 0, proto::SessionId{0});
    EXPECT_EQ(clash.error().message(), "server error: session id 0 already exists");
    EXPECT_EQ(store.next_pane_id(), panes);
    EXPECT_EQ(store.window_id_counter()->peek(), windows);
    EXPECT_FALSE(store.contains_session(sname("b")));
    EXPECT_EQ(must(store.create_auto_named_session_with_base_index(kSize, 0)).str(), "2");
}

TEST(SessionStoreGroups, GroupWithUngroupedSession) {
    SessionStore store;
    ASSERT_TRUE(store.create_session_with_base_index(sname("work"), kSize, 0));
    // The target is in no group yet, so a group named after it is started, with work as owner and
    // as the template whose windows the new session takes.
    auto made = must(store.create_grouped_session_with_base_index(sname("peer"), kSize, 0, sname("work")));
    EXPECT_EQ(made.group_name, "work");
    EXPECT_EQ(made.runtime_owner, sname("work"));
    EXPECT_EQ(made.template_session, sname("work"));
    EXPECT_EQ(store.session_group_name(sname("work")), "work");
    EXPECT_EQ(store.groups().at("work"), sname("work"));
    EXPECT_EQ(store.session(sname("peer"))->windows, store.session(sname("work"))->windows);
    EXPECT_EQ(names(store.session_group_members(sname("peer"))), (std::vector<std::string>{"peer", "work"}));
    // A name the store does not know comes back as its own only member, not as an empty list.
    EXPECT_EQ(names(store.session_group_members(sname("nobody"))), (std::vector<std::string>{"nobody"}));
    // Any member can stand for the group: peer is passed, but the new name is built from the group
    // name work.
    auto automatic = must(store.create_auto_grouped_session_with_base_index(kSize, 0, sname("peer")));
    EXPECT_EQ(automatic.session_name.str(), "work-2");
}

TEST(SessionStoreGroups, GroupWithUnknownNameStartsGroup) {
    SessionStore store;
    // No session is called team, so the name is used as a new group name. There is nothing to copy
    // windows from, hence no template, and the new session becomes the owner.
    auto made = must(store.create_grouped_session_with_base_index(sname("a"), kSize, 0, sname("team")));
    EXPECT_EQ(made.group_name, "team");
    EXPECT_EQ(made.runtime_owner, sname("a"));
    EXPECT_FALSE(made.template_session);
    EXPECT_EQ(store.groups().at("team"), sname("a"));
}

TEST(SessionStoreGroups, StaleOwnerEntry) {
    SessionStore store;
    must(store.create_grouped_session_with_base_index(sname("a"), kSize, 0, sname("team")));
    must(store.create_grouped_session_with_base_index(sname("c"), kSize, 0, sname("team")));
    must(store.create_grouped_session_with_base_index(sname("b"), kSize, 0, sname("team")));
    // Ownership passes to the remaining member whose name sorts first: b is chosen although c
    // joined earlier. Asking about b gives nothing, since b is not the owner.
    EXPECT_EQ(store.runtime_owner_transfer_target(sname("a")), sname("b"));
    EXPECT_EQ(store.runtime_owner_transfer_target(sname("b")), std::nullopt);
    ASSERT_TRUE(store.remove_session(sname("a")));
    EXPECT_EQ(store.groups().at("team"), sname("b"));
    // The group entry stores the owner by name, so a rename has to update it or it would point to
    // a session that no longer exists.
    ASSERT_TRUE(store.rename_session(sname("b"), sname("bee")));
    EXPECT_EQ(store.groups().at("team"), sname("bee"));
    // Renaming a session to its own name counts as a duplicate, not as a change without effect.
    EXPECT_EQ(store.rename_session(sname("c"), sname("c")).error().message(), "duplicate session: c");
    EXPECT_EQ(store.rename_session(sname("x"), sname("y")).error().message(), "session not found: x");
}

TEST(SessionStoreGroups, TemplateFromMembersWhenOwnerGone) {
    SessionStore store;
    must(store.create_grouped_session_with_base_index(sname("a"), kSize, 0, sname("team")));
    must(store.create_grouped_session_with_base_index(sname("b"), kSize, 0, sname("team")));
    // Take the owner out without the store's repair, as a rollback might.
    Session owner = *store.session(sname("a"));
    ASSERT_TRUE(store.remove_session(sname("a")));
    ASSERT_TRUE(store.insert_existing_session(owner));
    ASSERT_TRUE(store.remove_session(sname("b")));  // entry moves to a
    EXPECT_EQ(store.groups().at("team"), sname("a"));
    // The last member is leaving, so the group entry is dropped with it and no owner name stays
    // behind.
    ASSERT_TRUE(store.remove_session(sname("a")));
    EXPECT_FALSE(store.groups().contains("team"));
}

TEST(SessionStoreGroups, SynchronizeKeepsOwnCurrentWindow) {
    Session source = session_with({0, 2, 4});
    // The clone shares the group's windows but has its own current and last window, which
    // synchronising must keep as far as the windows still exist.
    Session member = source.clone_as_group_member(sname("m"), "g", proto::SessionId{5});
    member.select_window(4);
    member.last_window = 2;
    ASSERT_TRUE(source.remove_window(4));
    member.synchronize_group_from(source);
    EXPECT_EQ(member.active_window, 2u);  // last window, still present
    // Window 2 has become the current one, so it cannot also remain the last window.
    EXPECT_FALSE(member.last_window);
    member.select_window(0);
    // Cleared so that the last window plays no part and the choice depends only on the indexes
    // near 0.
    member.last_window.reset();
    Session other = session_with({1, 3});
    member.synchronize_group_from(other);
    EXPECT_EQ(member.active_window, 1u);  // nothing below 0: nearest above
    EXPECT_EQ(member.name, sname("m"));
}

}  // namespace
}  // namespace zenk::core

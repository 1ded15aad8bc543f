/*
 * Links window slots of several sessions into groups and checks the counts, lists and runtime
 * session that the state reports for them. A slot is a session name and a window index, and a
 * group remembers its slots in joining order along with the session whose runtime they share.
 * Attaching takes the slot already shown first and the new one second. The state keeps the groups
 * and a slot-to-group index, which have to change together.
 */
#include <gtest/gtest.h>

#include "state/server_state.hpp"
#include "session_names.hpp"

namespace zenk::server {
namespace {

using session_names::name;

// Three separate sessions whose windows start at index 0. Many tests link other indexes, where no
// window exists: the link records work on slots alone.
struct WindowLinksTest : ::testing::Test {
    ServerState state;
    const proto::SessionName a = name("a");
    const proto::SessionName b = name("b");
    const proto::SessionName c = name("c");

    void SetUp() override {
        for (const auto& session : {a, b, c}) {
            ASSERT_TRUE(state.sessions.create_session_with_base_index(session, {80, 24}, 0));
        }
    }
};

// A slot in no group answers for itself: one link, one session, its own runtime.
TEST_F(WindowLinksTest, AWindowShownOnceCountsOnce) {
    EXPECT_EQ(state.window_link_count(a, 1), 1u);
    EXPECT_EQ(state.window_linked_session_count(a, 1), 1u);
    EXPECT_EQ(state.window_linked_sessions_list(a, 1), std::vector{a});
    EXPECT_EQ(state.runtime_session_name_for_window(a, 1), a);
}

TEST_F(WindowLinksTest, CountsFollowJoiningOrder) {
    state.attach_window_link_slot(a, 1, a, 4);
    state.attach_window_link_slot(a, 1, b, 2);
    // The group is a:1, a:4, b:2, so there are three links but two different sessions. The list
    // below has one name per slot, which is why "a" comes twice.
    EXPECT_EQ(state.window_link_count(b, 2), 3u);
    EXPECT_EQ(state.window_linked_session_count(a, 4), 2u);
    EXPECT_EQ(state.window_linked_sessions_list(a, 1), (std::vector{a, a, b}));
    EXPECT_EQ(state.runtime_session_name_for_window(b, 2), a);
}

// One slot alone is no link, so taking b:2 out of the pair drops the group and the index entry of
// a:1 as well.
TEST_F(WindowLinksTest, DetachingFromAPairDissolvesTheGroup) {
    state.attach_window_link_slot(a, 1, b, 2);
    state.detach_window_link_slot(b, 2);
    EXPECT_EQ(state.window_link_count(a, 1), 1u);
    EXPECT_EQ(state.window_link_count(b, 2), 1u);
    EXPECT_TRUE(state.window_link_groups.empty());
    EXPECT_TRUE(state.window_link_group_by_slot.empty());
}

TEST_F(WindowLinksTest, RuntimeSessionOutlivesTheSlotItCameFrom) {
    state.attach_window_link_slot(a, 1, b, 2);
    state.attach_window_link_slot(a, 1, c, 3);
    state.detach_window_link_slot(a, 1);
    // The runtime session is stored in the group and not read from its first slot, so it stays "a"
    // after a:1 has left.
    EXPECT_EQ(state.runtime_session_name_for_window(b, 2), a);
    EXPECT_EQ(state.window_link_count(c, 3), 2u);
}

TEST_F(WindowLinksTest, AttachingASlotOfAnotherGroupLeavesThatGroupFirst) {
    state.attach_window_link_slot(b, 0, c, 0);
    // c:0 is already linked with b:0. A slot belongs to one group, so it leaves that one, which
    // then has a single slot and dissolves; only the new group of a:0 and c:0 is left.
    state.attach_window_link_slot(a, 0, c, 0);
    EXPECT_EQ(state.window_link_count(b, 0), 1u);
    EXPECT_EQ(state.window_link_count(c, 0), 2u);
    EXPECT_EQ(state.window_link_groups.size(), 1u);
    EXPECT_EQ(state.runtime_session_name_for_window(c, 0), a);
}

TEST_F(WindowLinksTest, SwappingSlotsMovesMembership) {
    state.attach_window_link_slot(a, 1, b, 2);
    state.swap_window_link_slots(a, 1, 3);
    EXPECT_EQ(state.window_link_count(a, 1), 1u);
    EXPECT_EQ(state.window_link_count(a, 3), 2u);
    // a:3 takes over the place that a:1 had in the list, in front of b:2.
    EXPECT_EQ(state.window_link_slots_for(b, 2), (std::vector{WindowSlot{a, 3}, WindowSlot{b, 2}}));

    // Two places of one group: the group's list stays as it was.
    state.attach_window_link_slot(a, 3, a, 5);
    auto before = state.window_link_slots_for(a, 3);
    state.swap_window_link_slots(a, 3, 5);
    EXPECT_EQ(state.window_link_slots_for(a, 3), before);
}

TEST_F(WindowLinksTest, AutomaticNameMarksSwapAndAreSharedByAGroup) {
    state.mark_auto_named_window(a, 1);
    state.swap_auto_named_window_slots(a, 1, b, 2);
    EXPECT_FALSE(state.tracks_auto_named_window(a, 1));
    EXPECT_TRUE(state.tracks_auto_named_window(b, 2));
    // Swapping a slot with itself must not lose its mark.
    state.swap_auto_named_window_slots(b, 2, b, 2);
    EXPECT_TRUE(state.tracks_auto_named_window(b, 2));

    ASSERT_TRUE(state.sessions.create_grouped_session_with_base_index(name("member"), {80, 24}, 0, a));
    // Set through one member and read through the other, then cleared the opposite way: a group
    // has one mark per window, whichever member is named.
    state.mark_auto_named_window(name("member"), 0);
    EXPECT_TRUE(state.tracks_auto_named_window(a, 0));
    state.clear_auto_named_window(a, 0);
    EXPECT_FALSE(state.tracks_auto_named_window(name("member"), 0));
}

// Only b:0 is linked, not the slot of "member". The lookup goes on through the session group to
// b:0 and from there to the runtime session "a".
TEST_F(WindowLinksTest, AGroupMemberFindsTheLinkOfItsGroup) {
    ASSERT_TRUE(state.sessions.create_grouped_session_with_base_index(name("member"), {80, 24}, 0, b));
    state.attach_window_link_slot(a, 0, b, 0);
    EXPECT_EQ(state.runtime_session_name_for_window(name("member"), 0), a);
}

TEST_F(WindowLinksTest, SynchronisingCopiesIntoEarlierSlotsAndStopsAtAMissingSession) {
    // The order of these two lines matters: "c" joins before "b", so the copy reaches c:0 and then
    // fails at the removed "b". The change already made to "c" stays.
    state.attach_window_link_slot(a, 0, c, 0);
    state.attach_window_link_slot(a, 0, b, 0);
    ASSERT_TRUE(state.sessions.session_mut(a)->rename_window(0, "shared"));
    ASSERT_TRUE(state.sessions.remove_session(b));

    auto synced = state.synchronize_linked_window_from_slot(a, 0);

    EXPECT_EQ(synced.error().message(), "session not found: b");
    EXPECT_EQ(state.sessions.session(c)->window_at(0)->name, std::optional<std::string>("shared"));
    // A slot without links has nothing to copy to, which counts as success.
    EXPECT_TRUE(state.synchronize_linked_window_from_slot(a, 9));
}

}  // namespace
}  // namespace zenk::server

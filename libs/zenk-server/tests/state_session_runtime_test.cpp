/*
 * Renames, removes and copies sessions in a server state, and checks that the stores keyed by
 * session name follow. The fixture builds the sessions, the tests call the state directly, and
 * error_of turns a result into text, "ok" for success. Where nothing may change, picture() is
 * taken before and after and compared. Process ids tell a pane that was moved from one that was
 * started again. When a session is removed, it leaves state.sessions first and its terminals go
 * afterwards.
 */
#include <signal.h>

#include <gtest/gtest.h>

#include "structure_test_support.hpp"

namespace zenk::server {
namespace {

using proto::PaneId;
using testing::error_of;
using testing::name;

struct SessionRuntimeTest : testing::StructureFixture {
    proto::ScopeSelector session_scope(std::string_view text) {
        return proto::ScopeSelector{name(text)};
    }
};

// Puts an entry for "work" into each store by hand, since the rename has to find them all: one
// left under the old name could no longer be reached through the session.
TEST_F(SessionRuntimeTest, RenameMovesEveryStoreKeyedByTheName) {
    add_session("work");
    add_session("other");
    state.environment.set(session_scope("work"), "FOO", "bar");
    state.auto_named_windows.insert(WindowSlot{name("work"), 0});
    // Group 7 ties work:0 to other:1 and names "work" as the session holding the runtime. The two
    // by-slot entries below must agree with its slot list, as lookups go from slot to group number
    // to group.
    state.window_link_groups[7] = WindowLinkGroup{name("work"), {WindowSlot{name("work"), 0}, WindowSlot{name("other"), 1}}};
    state.window_link_group_by_slot[WindowSlot{name("work"), 0}] = 7;
    state.window_link_group_by_slot[WindowSlot{name("other"), 1}] = 7;
    PaneId pane = panes_of("work", 0)[0];
    // Kept to show that the rename moves the running process to the new key and does not start
    // another.
    pid_t pid = state.pane_terminals.find(name("work"), pane)->pid();

    ASSERT_EQ(error_of(state.rename_session(name("work"), name("play"))), "ok");

    EXPECT_FALSE(state.sessions.contains_session(name("work")));
    EXPECT_EQ(state.sessions.session(name("play"))->name, name("play"));
    ASSERT_NE(state.pane_terminals.find(name("play"), pane), nullptr);
    EXPECT_EQ(state.pane_terminals.find(name("play"), pane)->pid(), pid);
    EXPECT_NE(state.find_transcript(name("play"), pane), nullptr);
    EXPECT_TRUE(state.pane_outputs.contains(name("play")));
    EXPECT_FALSE(state.pane_outputs.contains(name("work")));
    EXPECT_TRUE(state.auto_named_windows.contains(WindowSlot{name("play"), 0}));
    EXPECT_EQ(state.environment.resolve(name("play"), "FOO"), std::optional<std::string>("bar"));
    // The slot other:1 was not renamed itself; its answer changes because the group's record of
    // the runtime session did.
    EXPECT_EQ(state.runtime_session_name_for_window(name("other"), 1), name("play"));
    EXPECT_EQ(state.window_link_group_by_slot.at(WindowSlot{name("play"), 0}), 7u);
    // The renamed slot keeps its place at the front of the list.
    EXPECT_EQ(state.window_link_groups.at(7).slots[0], (WindowSlot{name("play"), 0}));
}

// Each case puts something under the new name "play" into a different store, so the rename is
// refused at a different step and has a different amount of work to undo.
TEST_F(SessionRuntimeTest, FailedRenamePutsEverythingBack) {
    struct Case {
        const char* why;
        // A plain function pointer cannot carry captures, so the fixture is handed in as an
        // argument.
        void (*obstruct)(SessionRuntimeTest&);
        const char* error;
    };
    // In the second case operator[] alone is enough: it creates an empty entry for "play", and the
    // mere presence of the key makes the rename fail.
    const Case cases[] = {
        {"the environment store refuses",
         [](SessionRuntimeTest& t) { t.state.environment.set(t.session_scope("play"), "X", "1"); },
         "server error: environment already exists for session play"},
        {"the runtime stores refuse after the terminals moved",
         [](SessionRuntimeTest& t) { t.state.pane_transcripts[name("play")]; },
         "server error: pane transcripts already exist for session play"},
        {"the pane terminal store refuses",
         [](SessionRuntimeTest& t) { t.give_runtime(name("play"), PaneId{900}, {80, 24}); },
         "server error: pane terminals already exist for session play"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Starts each case from a fresh state; otherwise "work" and the obstacle of the case
        // before would still be there.
        holder.emplace();
        add_session("work");
        add_window("work");
        state.environment.set(session_scope("work"), "FOO", "bar");
        state.auto_named_windows.insert(WindowSlot{name("work"), 1});
        c.obstruct(*this);
        // Taken after the obstacle is in place, so the obstacle too must survive the failed
        // rename.
        std::string before = picture();

        EXPECT_EQ(error_of(state.rename_session(name("work"), name("play"))), c.error);

        EXPECT_EQ(picture(), before);
        EXPECT_EQ(state.environment.resolve(name("work"), "FOO"), std::optional<std::string>("bar"));
    }
}

// The panes of a session group are stored under the owner's name alone. Renaming another member
// must leave that key as it is, while a lookup through the new name still leads to the owner.
TEST_F(SessionRuntimeTest, RenamingAGroupMemberLeavesTheRuntimeWithTheOwner) {
    add_session("owner");
    add_group_member("member", "owner");
    PaneId pane = panes_of("owner", 0)[0];

    ASSERT_EQ(error_of(state.rename_session(name("member"), name("renamed"))), "ok");

    EXPECT_NE(state.pane_terminals.find(name("owner"), pane), nullptr);
    EXPECT_NE(state.find_transcript(name("owner"), pane), nullptr);
    EXPECT_EQ(state.runtime_session_name_for_window(name("renamed"), 0), name("owner"));
}

TEST_F(SessionRuntimeTest, RemovedOwnerHandsItsRunningPanesToTheSuccessor) {
    add_session("owner");
    add_group_member("member", "owner");
    PaneId pane = panes_of("owner", 0)[0];
    pid_t pid = state.pane_terminals.find(name("owner"), pane)->pid();
    // Owner and successor are asked for while the session still exists; after remove_session the
    // group no longer has this member to answer for.
    auto owner = state.sessions.runtime_owner(name("owner"));
    auto successor = state.sessions.runtime_owner_transfer_target(name("owner"));
    ASSERT_TRUE(state.sessions.remove_session(name("owner")));

    ASSERT_EQ(error_of(state.remove_session_terminals(name("owner"), owner, successor)), "ok");

    ASSERT_NE(state.pane_terminals.find(name("member"), pane), nullptr);
    EXPECT_EQ(state.pane_terminals.find(name("member"), pane)->pid(), pid);
    // Signal 0 delivers nothing and only checks that the process exists, so 0 means that the
    // pane's process was not ended by the handover.
    EXPECT_EQ(::kill(pid, 0), 0);
    EXPECT_NE(state.find_transcript(name("member"), pane), nullptr);
    EXPECT_EQ(state.runtime_session_name_for_window(name("member"), 0), name("member"));
}

// With no successor the terminals, transcripts, outputs and lifecycles go away with the session.
// "other" is there to show that the clean-up stops at the removed name.
TEST_F(SessionRuntimeTest, RemovedSessionWithoutSuccessorEndsItsPanes) {
    add_session("work");
    add_window("work");
    add_session("other");
    PaneId pane = panes_of("work", 1)[0];
    // The mark points into the session about to go, so it has to be cleared with it.
    state.marked_pane = pane;
    state.auto_named_windows.insert(WindowSlot{name("work"), 1});
    state.auto_named_windows.insert(WindowSlot{name("other"), 0});
    auto owner = state.sessions.runtime_owner(name("work"));
    ASSERT_TRUE(state.sessions.remove_session(name("work")));

    ASSERT_EQ(error_of(state.remove_session_terminals(name("work"), owner, std::nullopt)), "ok");

    EXPECT_FALSE(state.pane_terminals.contains_session(name("work")));
    EXPECT_FALSE(state.pane_transcripts.contains(name("work")));
    EXPECT_FALSE(state.pane_outputs.contains(name("work")));
    EXPECT_FALSE(state.pane_output_generations.contains(name("work")));
    EXPECT_FALSE(state.pane_lifecycles.contains(pane));
    EXPECT_FALSE(state.marked_pane);
    // Of the two marks set above, work:1 is gone and other:0 remains.
    EXPECT_EQ(state.auto_named_windows.size(), 1u);
    EXPECT_TRUE(state.pane_terminals.contains_session(name("other")));
}

TEST_F(SessionRuntimeTest, RemovingAMemberWithoutTheRuntimeTouchesNothing) {
    add_session("owner");
    add_group_member("member", "owner");
    auto owner = state.sessions.runtime_owner(name("member"));
    ASSERT_TRUE(state.sessions.remove_session(name("member")));
    // Taken after the session has left state.sessions, so that only the effect of
    // remove_session_terminals is compared.
    std::string before = picture();
    ASSERT_EQ(error_of(state.remove_session_terminals(name("member"), owner, std::nullopt)), "ok");
    EXPECT_EQ(picture(), before);
}

TEST_F(SessionRuntimeTest, GroupCopyReachesEveryMemberAndKeepsTheirCurrentWindow) {
    add_session("solo");
    // A session outside any group counts as a group of one and gets just its own name back.
    EXPECT_EQ(state.synchronize_session_group_from(name("solo")).value(), std::vector{name("solo")});

    add_session("a");
    add_group_member("b", "a");
    add_window("a", 3);
    // Makes the two members differ in their current window: "a" is on 3 while "b" stays on 0. The
    // copy must bring window 3 to "b" without moving it there.
    ASSERT_TRUE(session("a").select_window(3));

    auto members = state.synchronize_session_group_from(name("a"));

    ASSERT_TRUE(members);
    EXPECT_EQ(members->size(), 2u);
    EXPECT_EQ(session("b").windows, session("a").windows);
    EXPECT_EQ(session("b").active_window, 0u);
    EXPECT_EQ(error_of(state.synchronize_session_group_from(name("gone"))), "session not found: gone");
}

}  // namespace
}  // namespace zenk::server

// Removing a session that shows, or runs, a window linked into other
// sessions: the window stays where it is still shown, with its panes
// running, and no link slot of the removed session stays behind.
#include <signal.h>

#include <gtest/gtest.h>

#include "structure_test_support.hpp"
#include "zenk/proto/request_records_session.hpp"

namespace zenk::server {
namespace {

using proto::WindowTarget;
using testing::name;

struct SessionRemovalLinksTest : testing::StructureFixture {
    // What kill-session does with the state lock held.
    void kill_session(std::string_view text) {
        auto owner = state.sessions.runtime_owner(name(text));
        auto transfer = state.sessions.runtime_owner_transfer_target(name(text));
        ASSERT_TRUE(state.sessions.remove_session(name(text)));
        auto removed = state.remove_session_terminals(name(text), owner, transfer);
        ASSERT_TRUE(removed) << removed.error();
    }

    bool panes_run(std::string_view text, std::uint32_t w) {
        auto runtime = state.runtime_session_name_for_window(name(text), w);
        if (!state.sessions.session(runtime)) return false;
        for (proto::PaneId pane : panes_of(text, w)) {
            const PaneTerminal* terminal = state.pane_terminals.find(runtime, pane);
            if (!terminal || terminal->terminating() || ::kill(terminal->pid(), 0) != 0) return false;
            if (!state.pane_transcripts[runtime].contains(pane) || !state.pane_outputs[runtime].contains(pane)) {
                return false;
            }
            if (!state.pane_lifecycles.contains(pane)) return false;
        }
        return true;
    }

    // No slot, group list or group runtime still names the session.
    bool forgotten(std::string_view text) {
        for (const auto& [slot, id] : state.window_link_group_by_slot) {
            if (slot.session == name(text) || !state.window_link_groups.contains(id)) return false;
        }
        for (const auto& [id, group] : state.window_link_groups) {
            if (group.runtime_session == name(text) || group.slots.size() < 2) return false;
            for (const auto& slot : group.slots) {
                if (slot.session == name(text)) return false;
            }
        }
        return true;
    }
};

TEST_F(SessionRemovalLinksTest, KillingTheSessionAWindowWasLinkedFromKeepsItRunningElsewhere) {
    add_session("a");
    add_session("b");
    link_window_at("a", 0, "b", 1);
    split("b", 1);
    kill_session("a");
    EXPECT_EQ(panes_of("b", 1).size(), 2u);
    EXPECT_TRUE(panes_run("b", 1));
    EXPECT_TRUE(panes_run("b", 0));
    EXPECT_EQ(state.window_link_count(name("b"), 1), 1u);
    EXPECT_TRUE(forgotten("a"));
}

// The session that runs the group's panes no longer shows the window
// itself; two other places still do.
TEST_F(SessionRemovalLinksTest, KillingTheRuntimeSessionAfterItUnlinkedItsPlaceKeepsTheGroup) {
    add_session("a");
    add_window("a", 1);
    add_session("b");
    add_session("c");
    link_window_at("a", 0, "b", 1);
    link_window_at("a", 0, "c", 2);
    ASSERT_TRUE(state.unlink_window(WindowTarget{name("a"), 0}, false));
    ASSERT_EQ(state.runtime_session_name_for_window(name("b"), 1), name("a"));
    kill_session("a");
    EXPECT_TRUE(panes_run("b", 1));
    EXPECT_TRUE(panes_run("c", 2));
    EXPECT_EQ(state.window_link_count(name("c"), 2), 2u);
    EXPECT_EQ(state.runtime_session_name_for_window(name("b"), 1),
              state.runtime_session_name_for_window(name("c"), 2));
    EXPECT_TRUE(forgotten("a"));
    // The group still works: a change through one place reaches the other.
    split("c", 2);
    ASSERT_TRUE(state.synchronize_linked_window_from_slot(name("c"), 2));
    EXPECT_EQ(panes_of("b", 1).size(), 2u);
    EXPECT_TRUE(panes_run("b", 1));
}

TEST_F(SessionRemovalLinksTest, KillingAGroupMemberHandsItsLinkSlotsToTheMemberLeft) {
    for (bool owner_goes : {false, true}) {
        SCOPED_TRACE(owner_goes ? "runtime owner killed" : "member killed");
        holder.emplace();
        add_session("g0");
        add_group_member("g1", "g0");
        add_session("s");
        link_window_at("g0", 0, "s", 1);
        const char* gone = owner_goes ? "g0" : "g1";
        const char* left = owner_goes ? "g1" : "g0";
        kill_session(gone);
        EXPECT_EQ(state.window_link_count(name(left), 0), 2u);
        EXPECT_EQ(state.window_link_count(name("s"), 1), 2u);
        EXPECT_TRUE(panes_run(left, 0));
        EXPECT_TRUE(panes_run("s", 1));
        EXPECT_TRUE(forgotten(gone));
        kill_session(left);
        EXPECT_TRUE(panes_run("s", 1));
        EXPECT_EQ(state.window_link_count(name("s"), 1), 1u);
        EXPECT_TRUE(forgotten(left));
    }
}

// The session shows its window at two indexes: leaving the first place
// dissolves the group, and with it the slot of the second.
TEST_F(SessionRemovalLinksTest, KillingASessionThatShowsAWindowTwice) {
    add_session("a");
    add_session("b");
    link_window_at("a", 0, "a", 1);
    kill_session("a");
    EXPECT_TRUE(state.window_link_groups.empty());
    EXPECT_TRUE(state.window_link_group_by_slot.empty());
    EXPECT_TRUE(panes_run("b", 0));
    EXPECT_FALSE(state.pane_terminals.contains_session(name("a")));
}

// kill-session -a: every session but one goes, one after the other.
TEST_F(SessionRemovalLinksTest, KillingEveryOtherSessionLeavesTheLastPlaceRunning) {
    add_session("a");
    add_session("b");
    add_session("c");
    link_window_at("a", 0, "b", 1);
    link_window_at("a", 0, "c", 1);
    link_window_at("b", 0, "c", 2);
    kill_session("a");
    kill_session("b");
    EXPECT_TRUE(panes_run("c", 0));
    EXPECT_TRUE(panes_run("c", 1));
    EXPECT_TRUE(panes_run("c", 2));
    EXPECT_TRUE(state.window_link_groups.empty());
    EXPECT_TRUE(state.window_link_group_by_slot.empty());
}

}  // namespace
}  // namespace zenk::server

// link-window where the target place is tied to the source: a group
// member's copy of the source place, a place already linked to the source,
// and -a moving linked windows up to make room.
#include <gtest/gtest.h>

#include "structure_test_support.hpp"
#include "zenk/proto/request_records_session.hpp"

namespace zenk::server {
namespace {

using proto::WindowTarget;
using testing::error_of;
using testing::name;

struct LinkPlacesTest : testing::StructureFixture {
    proto::Result<WindowTarget> link(std::string_view from, std::uint32_t s, std::string_view to, std::uint32_t t,
                                     bool kill = false, bool after = false) {
        proto::LinkWindowRequest request;
        request.source = WindowTarget{name(from), s};
        request.target = WindowTarget{name(to), t};
        request.kill_destination = kill;
        request.after = after;
        return state.link_window(request);
    }

    // Every pane of the place runs under the place's runtime session, with
    // its transcript and output channel filed there too.
    bool panes_run(std::string_view text, std::uint32_t w) {
        auto runtime = state.runtime_session_name_for_window(name(text), w);
        for (proto::PaneId pane : panes_of(text, w)) {
            if (!state.pane_terminals.find(runtime, pane)) return false;
            if (!state.pane_transcripts[runtime].contains(pane) || !state.pane_outputs[runtime].contains(pane)) {
                return false;
            }
        }
        return true;
    }
};

TEST_F(LinkPlacesTest, AGroupMembersCopyOfTheSourcePlaceIsTheSamePlace) {
    add_session("g0");
    add_window("g0", 1);
    add_group_member("g1", "g0");
    EXPECT_EQ(error_of(link("g0", 1, "g1", 1, true)), "server error: same index: 1");
    EXPECT_TRUE(panes_run("g0", 1));
    EXPECT_TRUE(panes_run("g1", 1));
    EXPECT_EQ(state.window_link_count(name("g1"), 1), 1u);
}

TEST_F(LinkPlacesTest, ReplacingAPlaceWithTheWindowItAlreadyShowsKeepsItsPanes) {
    add_session("a");
    add_window("a", 1);
    add_session("b");
    ASSERT_TRUE(link("a", 1, "b", 3));
    ASSERT_TRUE(link("a", 1, "b", 3, true));
    EXPECT_EQ(state.window_link_count(name("b"), 3), 2u);
    EXPECT_EQ(session("b").window_at(3)->id, session("a").window_at(1)->id);
    EXPECT_TRUE(panes_run("a", 1));
    EXPECT_TRUE(panes_run("b", 3));
}

TEST_F(LinkPlacesTest, MakingRoomMovesLinkSlotsWithTheirWindows) {
    add_session("a");
    add_window("a", 1);
    add_session("b");
    ASSERT_TRUE(link("a", 0, "b", 1));
    const auto linked_id = session("a").window_at(0)->id;
    // -a after b:0 puts the new link at b:1 and moves b:1 up to b:2.
    auto placed = link("a", 1, "b", 0, false, true);
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(*placed, (WindowTarget{name("b"), 1}));
    EXPECT_EQ(session("b").window_at(2)->id, linked_id);
    EXPECT_EQ(state.window_link_count(name("b"), 2), 2u);
    EXPECT_EQ(state.window_link_count(name("b"), 1), 2u);
    EXPECT_EQ(state.window_link_count(name("a"), 0), 2u);
    EXPECT_TRUE(panes_run("b", 2));
    EXPECT_TRUE(panes_run("b", 1));
}

// The group's panes stay filed under the session they were linked from
// after that session's own place is unlinked: the other places still reach
// the same terminals, transcripts and output channels.
TEST_F(LinkPlacesTest, UnlinkingTheFirstPlaceLeavesThePanesWhereTheyAreFiled) {
    add_session("g0");
    add_window("g0", 1);
    add_group_member("g1", "g0");
    add_session("s1");
    ASSERT_TRUE(link("g0", 0, "s1", 0, true));
    ASSERT_TRUE(link("g0", 0, "s1", 5));
    ASSERT_TRUE(state.unlink_window(WindowTarget{name("g0"), 0}, false));
    EXPECT_EQ(state.window_link_count(name("s1"), 0), 2u);
    EXPECT_EQ(state.runtime_session_name_for_window(name("s1"), 5), name("g0"));
    for (proto::PaneId pane : panes_of("s1", 0)) {
        EXPECT_TRUE(state.pane_terminals.find(name("g0"), pane));
        EXPECT_TRUE(state.pane_transcripts.at(name("g0")).contains(pane));
        EXPECT_TRUE(state.pane_outputs.at(name("g0")).contains(pane));
        EXPECT_TRUE(state.find_transcript(name("s1"), pane));
        EXPECT_FALSE(state.pane_transcripts[name("s1")].contains(pane));
    }
    EXPECT_TRUE(panes_run("s1", 0));
    EXPECT_TRUE(panes_run("s1", 5));
}

// Two indexes of one session group showing one window: a change made
// through either member reaches both indexes in both members.
TEST_F(LinkPlacesTest, AWindowLinkedWithinASessionGroupChangesEverywhere) {
    add_session("g0");
    add_window("g0", 1);
    add_group_member("g1", "g0");
    ASSERT_TRUE(link("g1", 1, "g0", 0, true));
    ASSERT_TRUE(state.rename_window(WindowTarget{name("g1"), 0}, "renamed"));
    split("g1", 0);
    ASSERT_TRUE(state.synchronize_linked_window_from_slot(name("g1"), 0));
    ASSERT_TRUE(state.synchronize_session_group_from(name("g1")));
    for (const char* member : {"g0", "g1"}) {
        for (std::uint32_t w : {0u, 1u}) {
            SCOPED_TRACE(std::string(member) + ":" + std::to_string(w));
            EXPECT_EQ(session(member).window_at(w)->name, std::optional<std::string>("renamed"));
            EXPECT_EQ(panes_of(member, w).size(), 2u);
            EXPECT_TRUE(panes_run(member, w));
        }
    }
}

// Replacing one place of a window shown in three, where that place is a
// session group's index: the window's other places keep its panes where
// they are filed, and the group member's stale copy of the replaced place
// does not take them.
TEST_F(LinkPlacesTest, ReplacingAGroupsPlaceOfAWindowShownElsewhereLeavesItsPanesFiled) {
    add_session("g0");
    add_window("g0", 1);
    add_group_member("g1", "g0");
    add_session("s0");
    add_session("s1");
    ASSERT_TRUE(link("s0", 0, "g0", 2));
    ASSERT_TRUE(link("s0", 0, "g1", 1, true));
    ASSERT_TRUE(link("s1", 0, "g1", 2, true));
    EXPECT_EQ(state.window_link_count(name("s0"), 0), 2u);
    EXPECT_EQ(session("g0").window_at(2)->id, session("s1").window_at(0)->id);
    for (auto [text, w] : {std::pair{"s0", 0u}, {"g0", 1u}, {"g1", 1u}, {"g0", 2u}, {"g1", 2u}, {"s1", 0u}}) {
        EXPECT_TRUE(panes_run(text, w)) << text << ":" << w;
    }
}

// Resizing a session brings every pane it shows to its place's size, both
// those filed under its own runtime and those of a window linked from
// another session: pseudo-terminal and screen alike.
TEST_F(LinkPlacesTest, ResizingASessionSizesEveryPaneItShowsWhereverFiled) {
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "with a linked window" : "own windows only");
        holder.emplace();
        add_session("a");
        add_window("a", 1);
        add_session("b");
        add_window("b", 1);
        if (linked) ASSERT_TRUE(link("a", 1, "b", 2));
        split("b", 0);
        split("b", 1);
        if (linked) {
            split("a", 1);
            ASSERT_TRUE(state.synchronize_linked_window_from_slot(name("a"), 1));
            ASSERT_EQ(panes_of("b", 2).size(), 2u);
        }

        ASSERT_TRUE(state.resize_terminals(name("b")));

        for (const auto& [index, window] : session("b").windows) {
            const auto runtime = state.runtime_session_name_for_window(name("b"), index);
            for (const auto& pane : window.panes) {
                SCOPED_TRACE("b:" + std::to_string(index) + " %" + std::to_string(pane.id.value));
                const std::string want = std::to_string(pane.width) + "x" + std::to_string(pane.height);
                EXPECT_EQ(pty_size(runtime, pane.id), want);
                ASSERT_TRUE(state.pane_transcripts[runtime].contains(pane.id));
                state.pane_transcripts[runtime].at(pane.id)->with([&](PaneTranscript& t) {
                    EXPECT_EQ(std::to_string(t.terminal.screen().screen_size_x()) + "x" +
                                  std::to_string(t.terminal.screen().screen_size_y()),
                              want);
                    return 0;
                });
            }
        }
    }
}

}  // namespace
}  // namespace zenk::server

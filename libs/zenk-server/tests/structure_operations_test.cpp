// What the window and pane structure operations do when they succeed, and
// the refusals that must leave everything unchanged.
#include <signal.h>

#include <gtest/gtest.h>

#include "structure_test_support.hpp"
#include "zenk/proto/request_records_pane.hpp"
#include "zenk/proto/request_records_session.hpp"
#include "zenk/proto/response_records.hpp"
#include "format_runtime/window_list.hpp"

namespace zenk::server {
namespace {

using proto::PaneId;
using proto::PaneTarget;
using proto::WindowTarget;
using testing::error_of;
using testing::name;

using testing::pane_at;
using testing::window_at;

// A renumbering request passes no source and a bare session as its target; the other moves name a
// window on both sides.
proto::MoveWindowRequest move_request(std::optional<WindowTarget> from, proto::MoveWindowTarget to,
                                      bool renumber = false, bool kill = false, bool detached = false) {
    return proto::MoveWindowRequest{from, std::move(to), renumber, kill, detached};
}

// Flags such as kill_destination, before, after and detached keep their defaults; a test that
// needs one sets it on the returned request.
proto::LinkWindowRequest link(WindowTarget from, WindowTarget to) {
    proto::LinkWindowRequest request;
    request.source = from;
    request.target = to;
    return request;
}

// Successful operations are judged by the places, link counts and process ids they leave; refusals
// by comparing picture() before and after. An unchanged process id shows that a pane was carried
// along and not started again.
struct OperationsTest : testing::StructureFixture {
    // Expects the session under which the pane is filed, which for a linked window need not be the
    // one showing it. Returns 0 when no terminal is filed there, so a lost pane fails a comparison
    // instead of crashing the test.
    pid_t pid_of(const char* runtime, PaneId id) {
        const PaneTerminal* terminal = state.pane_terminals.find(name(runtime), id);
        return terminal ? terminal->pid() : 0;
    }
};

// ---- kill-window ---------------------------------------------------------

TEST_F(OperationsTest, KillRefusalsChangeNothing) {
    add_session("a");
    add_session("b");
    add_window("b", 1);
    // a's only window is b's window 1, linked.
    auto request = link(window_at("b", 1), window_at("a", 0));
    // a:0 is occupied by the session's first window, so without this the link would be refused.
    request.kill_destination = true;
    ASSERT_TRUE(state.link_window(request));
    add_session("c");
    add_window("c", 1);
    // c has a second window, so the kill of c:1 gets past the only-window rule and is refused for
    // the missing terminal alone.
    state.pane_terminals.remove_pane(name("c"), panes_of("c", 1)[0]);
    const std::string before = picture();

    EXPECT_EQ(error_of(state.kill_window(window_at("a", 0), false)),
              "server error: cannot kill the only window in session a");
    // b has another window, but killing b:1 would also take a:0, the only window of a, so the
    // error names a and not the session of the target. Killing the last pane of such a window does
    // let the session go, as the kill-pane tests show.
    EXPECT_EQ(error_of(state.kill_window(window_at("b", 1), false)),
              "server error: cannot kill the only window in session a");
    EXPECT_EQ(error_of(state.kill_window(window_at("a", 7), false)),
              "invalid target 'a:7': window index does not exist in session");
    EXPECT_EQ(error_of(state.kill_window(window_at("c", 1), false)),
              "server error: missing pane terminal for pane id " + std::to_string(panes_of("c", 1)[0].value) +
                  " in session c");
    EXPECT_EQ(picture(), before);
}

TEST_F(OperationsTest, KillingALinkedWindowRemovesEveryPlaceAndEndsEachPaneOnce) {
    add_session("a");
    add_window("a", 1);
    split("a", 1);
    add_session("b");
    ASSERT_TRUE(state.link_window(link(window_at("a", 1), window_at("b", 5))));
    // The same two ids are shown at a:1 and b:5, and are read before the kill removes both places.
    auto panes = panes_of("a", 1);

    auto killed = state.kill_window(window_at("a", 1), false);

    ASSERT_TRUE(killed) << killed.error().message();
    EXPECT_EQ(killed->removed_windows.size(), 2u);
    EXPECT_EQ(killed->removed_windows[0].window_name, "");
    // Panes are listed place by place, so two panes in two places give four entries although each
    // program is ended once.
    EXPECT_EQ(killed->removed_panes, (std::vector{panes[0], panes[1], panes[0], panes[1]}));
    EXPECT_FALSE(session("a").window_at(1));
    EXPECT_FALSE(session("b").window_at(5));
    EXPECT_FALSE(state.pane_terminals.find(name("a"), panes[0]));
    EXPECT_TRUE(state.window_link_groups.empty());
}

TEST_F(OperationsTest, KillAllOthersKeepsTheTargetCurrentAndReachesTheGroup) {
    add_session("a");
    add_window("a", 1);
    add_window("a", 2);
    add_group_member("m", "a");
    ASSERT_TRUE(state.synchronize_session_group_from(name("a")));

    // With true, the target a:1 is the window that stays and windows 0 and 2 go, from both members
    // of the group.
    auto killed = state.kill_window(window_at("a", 1), true);

    ASSERT_TRUE(killed) << killed.error().message();
    EXPECT_EQ(killed->current_window, 1u);
    EXPECT_EQ(session("a").windows.size(), 1u);
    EXPECT_EQ(session("m").windows.size(), 1u);
    EXPECT_TRUE(session("m").window_at(1));
}

// ---- move-window ---------------------------------------------------------

TEST_F(OperationsTest, MoveRefusalsComeBeforeAnyChange) {
    add_session("a");
    add_session("b");
    const std::string before = picture();
    struct Case {
        proto::MoveWindowRequest request;
        const char* error;
    };
    // The first four rows are requests whose parts do not fit together: -r with a source, -r with
    // a window as target, and plain moves lacking a source or a destination window. The remaining
    // ones are well formed but name something that does not exist or would leave a without
    // windows.
    const Case cases[] = {
        {move_request(window_at("a", 0), proto::MoveWindowTarget{name("a")}, true),
         "server error: move-window -r does not accept a source window"},
        {move_request(std::nullopt, proto::MoveWindowTarget{window_at("a", 2)}, true),
         "invalid target 'a:2': move-window -r requires a session target"},
        {move_request(std::nullopt, proto::MoveWindowTarget{window_at("a", 2)}),
         "server error: move-window requires a source window"},
        {move_request(window_at("a", 0), proto::MoveWindowTarget{name("b")}),
         "invalid target 'b': move-window requires a destination window target"},
        {move_request(window_at("a", 0), proto::MoveWindowTarget{window_at("b", 3)}),
         "server error: cannot kill the only window in session a"},
        {move_request(window_at("a", 4), proto::MoveWindowTarget{window_at("a", 3)}),
         "invalid target 'a:4': window index does not exist in session"},
        {move_request(window_at("gone", 0), proto::MoveWindowTarget{window_at("b", 3)}), "session not found: gone"},
    };
    // The rows share one state, so each refusal must leave it intact for the next. The picture
    // after the loop covers them all.
    for (const Case& c : cases) EXPECT_EQ(error_of(state.move_window(c.request)), c.error);
    EXPECT_EQ(picture(), before);
}

TEST_F(OperationsTest, RenumberingCarriesEverythingFiledByIndex) {
    add_session("a");
    add_window("a", 2);
    add_window("a", 5);
    add_window("a", 9);
    // Leaves indexes 2, 5 and 9, so that renumbering has to change each of them.
    ASSERT_TRUE(state.kill_window(window_at("a", 0), false));
    ASSERT_TRUE(session("a").select_window(5));
    add_session("b");
    ASSERT_TRUE(state.link_window(link(window_at("a", 9), window_at("b", 1))));
    state.mark_auto_named_window(name("a"), 5);
    const proto::ScopeSelector window_scope{window_at("a", 9)};
    ASSERT_TRUE(state.options.set(window_scope, proto::OptionName::MonitorActivity, "on", proto::SetOptionMode::Replace));

    // Indexes 2, 5 and 9 become 0, 1 and 2 in the same order. The selection and the automatic-name
    // mark therefore go from 5 to 1, and the link slot and the window option from 9 to 2.
    auto renumbered = state.move_window(move_request(std::nullopt, proto::MoveWindowTarget{name("a")}, true));

    ASSERT_TRUE(renumbered) << renumbered.error().message();
    // No single window was the subject of the move, so there is no target to report.
    EXPECT_FALSE(renumbered->target);
    EXPECT_EQ(session("a").active_window, 1u);
    EXPECT_EQ(session("a").windows.size(), 3u);
    EXPECT_TRUE(state.tracks_auto_named_window(name("a"), 1));
    EXPECT_FALSE(state.tracks_auto_named_window(name("a"), 5));
    EXPECT_EQ(state.window_link_count(name("a"), 2), 2u);
    // A place outside any link group counts as 1, even here where index 9 no longer exists.
    EXPECT_EQ(state.window_link_count(name("a"), 9), 1u);
    // The link has to be rewritten on the far side too: b:1 must now list a:2 as its partner.
    EXPECT_EQ(state.window_link_slots_for(name("b"), 1)[0], (WindowSlot{name("a"), 2}));
    EXPECT_TRUE(state.options.windows().contains(window_at("a", 2)));
    EXPECT_FALSE(state.options.windows().contains(window_at("a", 9)));
}

TEST_F(OperationsTest, MovingWithKillOntoTheCurrentWindowSelectsAndEndsTheReplacedPanes) {
    add_session("a");
    add_window("a", 1);
    // The window about to be replaced is the current one, which decides the selection afterwards.
    ASSERT_TRUE(session("a").select_window(0));
    PaneId replaced = panes_of("a", 0)[0];
    PaneId moved = panes_of("a", 1)[0];
    pid_t moved_pid = pid_of("a", moved);

    // Kill allows the move onto the occupied index 0. Detached would leave the selection alone,
    // but the current window itself is replaced, so the moved one takes its place as current.
    auto result = state.move_window(
        move_request(window_at("a", 1), proto::MoveWindowTarget{window_at("a", 0)}, false, true, true));

    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->target, window_at("a", 0));
    EXPECT_EQ(session("a").active_window, 0u);
    EXPECT_EQ(panes_of("a", 0), std::vector{moved});
    EXPECT_FALSE(state.pane_terminals.find(name("a"), replaced));
    EXPECT_FALSE(state.pane_lifecycles.contains(replaced));
    // The moved window's program goes on under the same process id while the replaced pane is gone
    // from the stores.
    EXPECT_EQ(pid_of("a", moved), moved_pid);
}

TEST_F(OperationsTest, MovingToAnotherSessionCarriesTheRunningPanes) {
    add_session("a");
    add_window("a", 1);
    split("a", 1);
    add_session("b");
    auto panes = panes_of("a", 1);
    pid_t pid = pid_of("a", panes[1]);

    auto result = state.move_window(move_request(window_at("a", 1), proto::MoveWindowTarget{window_at("b", 4)}));

    ASSERT_TRUE(result) << result.error().message();
    // The result names the session the window went to, not the one it left.
    EXPECT_EQ(result->session_name, name("b"));
    EXPECT_EQ(panes_of("b", 4), panes);
    EXPECT_EQ(pid_of("b", panes[1]), pid);
    EXPECT_EQ(::kill(pid, 0), 0);
    // The transcript must be found through the new session and no longer through the old one, so
    // it was moved and not copied.
    EXPECT_NE(state.find_transcript(name("b"), panes[1]), nullptr);
    EXPECT_EQ(state.find_transcript(name("a"), panes[1]), nullptr);
    // The move was not detached, so b switches to the window it received.
    EXPECT_EQ(session("b").active_window, 4u);
}

// ---- swap-window and rotate-window ---------------------------------------

TEST_F(OperationsTest, SwappingWithinASessionCarriesLinksAndMarks) {
    add_session("a");
    add_window("a", 1);
    add_window("a", 3);
    add_session("b");
    ASSERT_TRUE(state.link_window(link(window_at("a", 1), window_at("b", 2))));
    state.mark_auto_named_window(name("a"), 1);
    ASSERT_TRUE(session("a").select_window(0));

    // Window 0 is current and takes no part in this swap; the selection stays there. The link to
    // b:2 and the automatic-name mark follow the window from index 1 to 3.
    ASSERT_TRUE(state.swap_window(window_at("a", 1), window_at("a", 3), true));
    EXPECT_EQ(session("a").active_window, 0u);
    EXPECT_EQ(state.window_link_count(name("a"), 3), 2u);
    EXPECT_EQ(state.window_link_count(name("a"), 1), 1u);
    EXPECT_TRUE(state.tracks_auto_named_window(name("a"), 3));

    // This time the last argument is false and the current window is one of the two, and the
    // selection ends on the target index 3.
    ASSERT_TRUE(state.swap_window(window_at("a", 0), window_at("a", 3), false));
    EXPECT_EQ(session("a").active_window, 3u);
}

TEST_F(OperationsTest, SwappingBetweenSessionsExchangesTheRuntimeAndRefusesGroups) {
    add_session("a");
    add_window("a", 1);
    add_session("b");
    PaneId from_a = panes_of("a", 1)[0];
    PaneId from_b = panes_of("b", 0)[0];
    pid_t pid_a = pid_of("a", from_a);

    ASSERT_TRUE(state.swap_window(window_at("a", 1), window_at("b", 0), false));
    EXPECT_EQ(panes_of("b", 0), std::vector{from_a});
    EXPECT_EQ(pid_of("b", from_a), pid_a);
    // The exchange goes both ways: the pane from b must now have a running terminal filed under a,
    // or pid_of would give 0.
    EXPECT_NE(pid_of("a", from_b), 0);

    // m joins the group of a, and a swap between two members of one group is refused.
    add_group_member("m", "a");
    EXPECT_EQ(error_of(state.swap_window(window_at("a", 0), window_at("m", 1), false)),
              "server error: can't move window, sessions are grouped");
}

TEST_F(OperationsTest, RotatingUpMovesTheFirstPaneToTheEnd) {
    add_session("a");
    split("a", 0);
    split("a", 0);
    auto panes = panes_of("a", 0);

    ASSERT_TRUE(state.rotate_window(window_at("a", 0), proto::RotateWindowDirection::Up, false));

    // Panes 0, 1, 2 become 1, 2, 0: each moves up one place and the first wraps to the end.
    EXPECT_EQ(panes_of("a", 0), (std::vector{panes[1], panes[2], panes[0]}));
    EXPECT_EQ(error_of(state.rotate_window(window_at("a", 4), proto::RotateWindowDirection::Up, false)),
              "invalid target 'a:4': window index does not exist in session");
}

// ---- link-window and unlink-window ---------------------------------------

TEST_F(OperationsTest, LinkingShowsTheSameWindowAndPanesInBothPlaces) {
    add_session("a");
    add_window("a", 1);
    add_session("b");
    auto request = link(window_at("a", 1), window_at("b", 3));

    auto linked = state.link_window(request);

    ASSERT_TRUE(linked) << linked.error().message();
    EXPECT_EQ(*linked, window_at("b", 3));
    EXPECT_EQ(session("b").window_at(3)->id, session("a").window_at(1)->id);
    EXPECT_EQ(panes_of("b", 3), panes_of("a", 1));
    EXPECT_EQ(state.window_link_count(name("b"), 3), 2u);
    // The new place gets no terminals of its own: its panes stay filed under a, and both places
    // answer with the same master descriptor.
    EXPECT_EQ(state.runtime_session_name_for_window(name("b"), 3), name("a"));
    // Without detached, linking also selects the new place in the target session.
    EXPECT_EQ(session("b").active_window, 3u);
    EXPECT_EQ(state.pane_master_fd(name("b"), 3, 0).value(), state.pane_master_fd(name("a"), 1, 0).value());
}

TEST_F(OperationsTest, LinkRefusals) {
    add_session("a");
    add_window("a", 1);
    add_session("b");
    const std::string before = picture();
    // Takes the request by value, changes it and returns it, so a row can set a flag inside the
    // table's initialiser.
    auto with = [](proto::LinkWindowRequest request, auto change) {
        change(request);
        return request;
    };
    struct Case {
        proto::LinkWindowRequest request;
        const char* error;
    };
    // Without kill_destination an occupied index such as b:0 is refused, and a window cannot be
    // linked onto itself. With after set, the target is the window to insert behind, so b:6 has to
    // exist, whereas in a plain link a free index is the normal target.
    const Case cases[] = {
        {link(window_at("a", 1), window_at("b", 0)), "invalid target 'b:0': window index already exists in session"},
        {link(window_at("a", 1), window_at("a", 1)), "server error: same index: 1"},
        {link(window_at("a", 5), window_at("b", 2)), "invalid target 'a:5': window index does not exist in session"},
        {with(link(window_at("a", 1), window_at("b", 6)), [](auto& r) { r.after = true; }),
         "invalid target 'b:6': window index does not exist in session"},
        {link(window_at("a", 1), window_at("gone", 2)), "session not found: gone"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(state.link_window(c.request)), c.error);
    EXPECT_EQ(picture(), before);
}

TEST_F(OperationsTest, LinkingWithKillEndsAWindowShownNowhereElse) {
    add_session("a");
    add_window("a", 1);
    add_session("b");
    add_window("b", 1);
    PaneId replaced = panes_of("b", 1)[0];
    auto request = link(window_at("a", 1), window_at("b", 1));
    request.kill_destination = true;
    // Keeps b on window 0, which the last check relies on.
    request.detached = true;

    ASSERT_TRUE(state.link_window(request));

    // b:1 was the only place of the replaced window, so its pane has nowhere left to be shown and
    // must end.
    EXPECT_FALSE(state.pane_terminals.find(name("b"), replaced));
    EXPECT_FALSE(state.pane_lifecycles.contains(replaced));
    EXPECT_EQ(session("b").active_window, 0u);
}

TEST_F(OperationsTest, LinkingBeforeShiftsTheSourceWhenItLiesInTheRun) {
    add_session("a");
    add_window("a", 1);
    PaneId source = panes_of("a", 1)[0];
    auto request = link(window_at("a", 1), window_at("a", 0));
    // Inserting before a:0 shifts the run up by one: window 0 goes to 1, and the source itself
    // from 1 to 2. The link must follow the source to its new index, so the window ends up at 2
    // and at 0.
    request.before = true;

    auto linked = state.link_window(request);

    ASSERT_TRUE(linked) << linked.error().message();
    EXPECT_EQ(*linked, window_at("a", 0));
    EXPECT_EQ(panes_of("a", 2), std::vector{source});
    EXPECT_EQ(panes_of("a", 0), std::vector{source});
    // The order matters in this comparison: the shifted source slot comes first and the new place
    // second.
    EXPECT_EQ(state.window_link_slots_for(name("a"), 0), (std::vector{WindowSlot{name("a"), 2}, WindowSlot{name("a"), 0}}));
}

TEST_F(OperationsTest, UnlinkingLeavesTheOtherPlaceAndRefusesASinglePlace) {
    add_session("a");
    add_window("a", 1);
    add_window("a", 2);
    add_session("b");
    ASSERT_TRUE(state.link_window(link(window_at("a", 1), window_at("b", 3))));
    PaneId shared = panes_of("a", 1)[0];

    // a:2 is shown in just one place, so a plain unlink would lose the window and is refused.
    EXPECT_EQ(error_of(state.unlink_window(window_at("a", 2), false)), "window only linked to one session");
    auto unlinked = state.unlink_window(window_at("b", 3), false);
    ASSERT_TRUE(unlinked) << unlinked.error().message();
    // The session that lost the place is returned with 0, the index of the one window b has left.
    EXPECT_EQ(*unlinked, std::pair(name("b"), 0u));
    // With one place left the window counts as unlinked again, and its pane runs on under a.
    EXPECT_EQ(state.window_link_count(name("a"), 1), 1u);
    EXPECT_NE(state.pane_terminals.find(name("a"), shared), nullptr);

    // With true, the same single place that was refused above is given up and the window goes with
    // it.
    auto killed = state.unlink_window(window_at("a", 2), true);
    ASSERT_TRUE(killed) << killed.error().message();
    EXPECT_FALSE(session("a").window_at(2));
}

// ---- window commands -----------------------------------------------------

TEST_F(OperationsTest, ListingRendersEachWindowOnItsOwnLine) {
    add_session("a");
    add_window("a", 2);
    // Moving the selection from 0 to 2 makes window 0 the last one, which the flags below rely on.
    ASSERT_TRUE(session("a").select_window(2));
    auto listed = format_runtime::list_windows(state, name("a"), std::string("#{window_index}:#{window_panes}"), 1);
    ASSERT_TRUE(listed);
    // Each window has one pane, so the lines read index, colon, 1. Every line ends in a newline,
    // the final one included.
    EXPECT_EQ(listed->second, "0:1\n2:1\n");
    EXPECT_EQ(listed->first.size(), 2u);
    EXPECT_TRUE(listed->first[1].active);
    EXPECT_TRUE(listed->first[0].last);
    EXPECT_EQ(listed->first[1].window_id, "@" + std::to_string(session("a").window_at(2)->id.value));

    add_session("solo");
    auto empty = format_runtime::list_windows(state, name("solo"), std::string(), 0);
    EXPECT_EQ(empty->second, "");
    EXPECT_EQ(empty->first.size(), 1u);
}

TEST_F(OperationsTest, ResizingAWindowClampsItsSize) {
    add_session("a");
    using Adjust = proto::ResizeWindowAdjustment;
    struct Case {
        std::optional<std::uint16_t> width;
        std::optional<std::uint16_t> height;
        std::optional<Adjust> adjustment;
        std::uint16_t expected_width;
        std::uint16_t expected_height;
    };
    // The rows run on one window, so each starts from the size the row before left, and a missing
    // value keeps that size. An explicit size is taken first and the adjustment added to it: 30 by
    // 5 moved down by 2 gives 30 by 7. In the second row 65000 plus 1000 is 66000, more than 16
    // bits can hold, so the sum must not wrap before it is cut to 2000. Shrinking by 500 stops at
    // 1, not at 0 or below.
    const Case cases[] = {
        {std::nullopt, std::nullopt, Adjust{Adjust::Left{500}}, 1, 24},
        // No window is larger than 2000 by 1000.
        {65000, std::nullopt, Adjust{Adjust::Right{1000}}, 2000, 24},
        {std::nullopt, 10, std::nullopt, 2000, 10},
        {std::nullopt, 5000, std::nullopt, 2000, 1000},
        {30, 5, Adjust{Adjust::Down{2}}, 30, 7},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(
            state.resize_window(proto::ResizeWindowRequest{window_at("a", 0), c.width, c.height, c.adjustment}));
        EXPECT_EQ(session("a").window_at(0)->width, c.expected_width);
        EXPECT_EQ(session("a").window_at(0)->height, c.expected_height);
    }
}

TEST_F(OperationsTest, RenamingALinkedWindowStopsAutomaticNamingEverywhere) {
    add_session("a");
    add_window("a", 1);
    add_session("b");
    ASSERT_TRUE(state.link_window(link(window_at("a", 1), window_at("b", 1))));
    // The mark is kept for each place separately, so both are set here and the rename through a:1
    // has to clear the one at b:1 as well.
    state.mark_auto_named_window(name("a"), 1);
    state.mark_auto_named_window(name("b"), 1);

    ASSERT_TRUE(state.rename_window(window_at("a", 1), "editor"));

    EXPECT_FALSE(state.tracks_auto_named_window(name("a"), 1));
    EXPECT_FALSE(state.tracks_auto_named_window(name("b"), 1));
    EXPECT_EQ(session("b").window_at(1)->name, std::optional<std::string>("editor"));
}

TEST_F(OperationsTest, NavigationErrorsPassThrough) {
    add_session("a");
    // With a single window that was never left, there is neither a last nor a next one to go to.
    EXPECT_EQ(error_of(state.last_window(name("a"))), "no last window");
    EXPECT_EQ(error_of(state.next_window(name("a"), false)), "no next window");
    EXPECT_EQ(error_of(state.select_window(window_at("a", 3))),
              "invalid target 'a:3': window index does not exist in session");
    add_window("a", 3);
    EXPECT_EQ(state.select_window(window_at("a", 3)).value(), window_at("a", 3));
    // Selecting window 3 made window 0 the last one, so this goes back to it.
    EXPECT_EQ(state.last_window(name("a")).value(), window_at("a", 0));
    EXPECT_EQ(error_of(state.select_window(window_at("gone", 0))), "session not found: gone");
}

// ---- pane transfer -------------------------------------------------------

TEST_F(OperationsTest, SwapDirectionsWrapAround) {
    add_session("a");
    split("a", 0);
    split("a", 0);
    // Source and target name the same pane; the direction alone decides which neighbour it is
    // swapped with.
    auto request = [](std::uint32_t target, proto::SwapPaneDirection direction) {
        proto::SwapPaneRequest r;
        r.source = pane_at("a", 0, target);
        r.target = pane_at("a", 0, target);
        r.direction = direction;
        return r;
    };
    // Pane 0 has none above it, so up wraps round to index 2, the last of three.
    auto up = state.swap_pane(request(0, proto::SwapPaneDirection::Up));
    ASSERT_TRUE(up) << up.error().message();
    EXPECT_EQ(up->first, pane_at("a", 0, 2));
    // The mirror case: down from the last index, 2, wraps to 0.
    auto down = state.swap_pane(request(2, proto::SwapPaneDirection::Down));
    ASSERT_TRUE(down);
    EXPECT_EQ(down->first, pane_at("a", 0, 0));
}

TEST_F(OperationsTest, BreakingIntoAnotherSessionKeepsTheProgramRunning) {
    add_session("a");
    split("a", 0);
    add_session("b");
    PaneId moved = panes_of("a", 0)[1];
    pid_t pid = pid_of("a", moved);
    proto::BreakPaneRequest request;
    // The second of two panes, so the source window a:0 keeps one.
    request.source = pane_at("a", 0, 1);
    request.target = window_at("b", 5);

    auto broken = state.break_pane(request);

    ASSERT_TRUE(broken) << broken.error().message();
    // The pane becomes the sole one of a new window at the requested index, hence pane index 0.
    EXPECT_EQ(*broken, pane_at("b", 5, 0));
    EXPECT_EQ(panes_of("b", 5), std::vector{moved});
    EXPECT_EQ(pid_of("b", moved), pid);
    EXPECT_NE(state.find_transcript(name("b"), moved), nullptr);
    EXPECT_EQ(::kill(pid, 0), 0);
}

TEST_F(OperationsTest, JoinAndLastPane) {
    add_session("a");
    add_window("a", 1);
    proto::JoinPaneRequest same;
    same.source = pane_at("a", 1, 0);
    same.target = pane_at("a", 1, 0);
    EXPECT_EQ(error_of(state.join_pane(same)), "server error: source and target panes must be different");

    // This is the only pane of a:1, so joining it into a:0 leaves that window empty and it has to
    // go.
    PaneId moved = panes_of("a", 1)[0];
    proto::JoinPaneRequest request;
    request.source = pane_at("a", 1, 0);
    request.target = pane_at("a", 0, 0);
    auto joined = state.join_pane(request);
    ASSERT_TRUE(joined) << joined.error().message();
    // The position is taken from the result and checked against the id, so the test does not
    // depend on which side of the target the pane was put.
    EXPECT_EQ(session("a").pane_id_in_window(0, joined->pane_index), moved);

    // The refusal also proves that the emptied window a:1 was removed by the join.
    EXPECT_EQ(error_of(state.last_pane(window_at("a", 1))),
              "invalid target 'a:1': window index does not exist in session");
}

}  // namespace
}  // namespace zenk::server

/*
 * Exercises the pane and layout operations of a single session: splitting, killing, resizing,
 * selecting, zooming and stepping through layouts. The tests build a session, shape a window with
 * split_times or explicit splits, call an operation by window and pane index, then read the result
 * back from s.windows. A pane index is a place in the window and is renumbered as panes come and
 * go, while a pane id stays with its pane, so the order of panes is checked through ids. For some
 * refused calls a copy of the session taken beforehand shows that the windows did not change.
 */
#include <gtest/gtest.h>

#include "session/session_test_util.hpp"

namespace zenk::core {
namespace {

using namespace testing;
using proto::LayoutName;
using V = std::vector<std::uint32_t>;

TEST(SessionPaneOps, SplitAfterTargetMakesNewPaneActive) {
    Session s = session_with({0});
    split_times(s, 0, 1);  // panes at indexes 0 and 1
    // The split leaves pane 1 active, so pane 0 is selected first; the check on last_pane below
    // relies on 0 having been the active pane.
    ASSERT_TRUE(s.select_pane_in_window(0, 0));
    auto made = s.split_pane_in_window_with_id_and_direction_before(0, 0, proto::PaneId{30},
                                                                    Orientation::LeftRight, false);
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, 1u);
    const Window& w = s.windows.at(0);
    // Id 30 goes in directly after its target, so the pane with id 1 moves from index 1 to index 2
    // and must be renumbered.
    EXPECT_EQ(pane_ids(w), (V{0, 30, 1}));
    EXPECT_EQ(w.panes[2].index, 2u);
    EXPECT_EQ(w.active_pane, 1u);
    EXPECT_EQ(w.last_pane, 0u);
    // The new pane must hold the newest stamp in the window, since choosing between adjacent panes
    // goes by the highest stamp.
    EXPECT_EQ(w.active()->activity_stamp, w.max_stamp());
    EXPECT_EQ(w.layout_name, LayoutName::MainVertical);
}

TEST(SessionPaneOps, SplitNeedsRoom) {
    // Two rows cannot hold two panes and the border between them, which takes at least 1 + 1 + 1 =
    // 3. The 80 columns leave plenty of room for the left-right split tried later.
    Session s = Session::new_with_initial_window(sname("s"), TerminalSize{80, 2}, 0, proto::PaneId{0},
                                                 proto::WindowId{0});
    const Session before = s;
    auto r = s.split_pane_in_window_with_direction_before(0, 0, Orientation::TopBottom, false);
    EXPECT_EQ(r.error().message(), "no space for new pane");
    EXPECT_EQ(s.windows, before.windows);
    // A refused split must not use up a pane id, so the counter is compared as well as the
    // windows.
    EXPECT_EQ(s.next_pane_id, before.next_pane_id);
    EXPECT_TRUE(s.split_pane_in_window_with_direction_before(0, 0, Orientation::LeftRight, false));
    EXPECT_EQ(s.split_pane_in_window_with_direction_before(0, 9, Orientation::LeftRight, false)
                  .error()
                  .message(),
              "invalid target 's:0.9': pane index does not exist in session");
}

TEST(SessionPaneOps, SplitInZoomedWindowUnzooms) {
    Session s = session_with({0});
    split_times(s, 0, 1);
    ASSERT_TRUE(s.toggle_zoom_in_window(0, 1));
    // Splitting needs the real layout rather than the one pane that fills the window, so the zoom
    // ends and the split still goes through, giving three panes.
    split_times(s, 0, 1);
    EXPECT_FALSE(s.windows.at(0).zoomed);
    EXPECT_EQ(s.windows.at(0).panes.size(), 3u);
}

TEST(SessionPaneOps, AllocatePaneIdSkipsUsedIds) {
    Session s = session_with({0});
    // The counter is set to an id that is already in use. Allocation steps over 4, hands out 5 and
    // leaves the counter at 6; without the skip two panes would share id 4.
    s.next_pane_id = 4;
    s.windows.at(0).panes[0].id = proto::PaneId{4};
    split_times(s, 0, 1);
    EXPECT_EQ(pane_ids(s.windows.at(0)), (V{4, 5}));
    EXPECT_EQ(s.next_pane_id, 6u);
}

TEST(SessionPaneOps, KillPanesAndWindows) {
    Session s = session_with({0, 1});
    split_times(s, 0, 1);
    // Ids 0 and 1 belong to the first panes of the two windows, so the split pane at index 1 has
    // id 2. The result lists ids, not indexes.
    auto one = s.kill_pane_in_window(0, 1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->pane_ids, (std::vector<proto::PaneId>{proto::PaneId{2}}));
    EXPECT_FALSE(one->window_removed);
    // Window 0 is down to one pane, so killing that pane removes the window, and the active window
    // becomes 1, the one that remains.
    auto whole = s.kill_pane_in_window(0, 0);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->window_removed);
    EXPECT_EQ(window_indexes(s), V{1});
    EXPECT_EQ(s.active_window, 1u);
    // A session keeps at least one window: killing the last pane of the last window is an error,
    // and the window stays.
    EXPECT_EQ(s.kill_pane_in_window(1, 0).error().message(),
              "server error: cannot kill the only window in session work");
    EXPECT_EQ(window_indexes(s), V{1});
}

TEST(SessionPaneOps, KillOtherPanes) {
    Session s = session_with({0});
    // With no other pane to kill the call succeeds and reports an empty list; it is not an error.
    auto none = s.kill_other_panes_in_window(0, 0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->pane_ids.empty());
    split_times(s, 0, 3);
    // Three splits make four panes. The one at index 2 survives, is renumbered to 0 and grows back
    // to the full 80 columns.
    auto killed = s.kill_other_panes_in_window(0, 2);
    ASSERT_TRUE(killed);
    EXPECT_EQ(killed->pane_ids.size(), 3u);
    const Window& w = s.windows.at(0);
    ASSERT_EQ(w.panes.size(), 1u);
    EXPECT_EQ(w.panes[0].index, 0u);
    EXPECT_EQ(w.panes[0].width, 80);
}

TEST(SessionPaneOps, ResizeAndSelectChecks) {
    Session s = session_with({0});
    using Adj = proto::ResizePaneAdjustment;
    // The pane index is checked before the adjustment is looked at, so even a resize that does
    // nothing fails on a missing pane.
    EXPECT_EQ(s.resize_pane_in_window(0, 3, Adj{Adj::NoOp{}}).error().reason(),
              "pane index does not exist in session");
    split_times(s, 0, 1);
    // The panes start 40 and 39 columns wide with a border between them, so moving the border
    // right by 5 makes pane 0 45 wide.
    ASSERT_TRUE(s.resize_pane_in_window(0, 0, Adj{Adj::Right{5}}));
    EXPECT_EQ(s.windows.at(0).panes[0].width, 45);
    ASSERT_TRUE(s.resize_pane_in_window(0, 1, Adj{Adj::AbsoluteWidth{20}}));
    EXPECT_EQ(s.windows.at(0).panes[1].width, 20);
    // Zoom is one of the resize adjustments and sets the same flag as toggle_zoom_in_window.
    ASSERT_TRUE(s.resize_pane_in_window(0, 1, Adj{Adj::Zoom{}}));
    EXPECT_TRUE(s.windows.at(0).zoomed);
    EXPECT_EQ(s.select_pane_in_window(0, 5).error().reason(), "pane index does not exist in session");
    EXPECT_EQ(s.select_pane_in_window(5, 0).error().reason(), "window index does not exist in session");
}

TEST(SessionPaneOps, AdjacentPaneByStampThenOrder) {
    // One pane on the left, two stacked on the right.
    Session s = session_with({0});
    split_times(s, 0, 1);
    // Pane 1 is cut into an upper pane 1 and a lower pane 2. The new pane 2 becomes active and so
    // has a later stamp than pane 1.
    ASSERT_TRUE(s.split_pane_in_window_with_direction_before(0, 1, Orientation::TopBottom, false));
    ASSERT_TRUE(s.select_pane_in_window(0, 0));
    // Both right panes touch the left one; the more recently selected wins.
    EXPECT_EQ(s.select_adjacent_pane_in_window(0, 0, PaneDirection::Right), 2u);
    // Visiting pane 1 and then returning to 0 gives pane 1 a newer stamp than pane 2, which turns
    // the previous answer round.
    ASSERT_TRUE(s.select_pane_in_window(0, 1));
    ASSERT_TRUE(s.select_pane_in_window(0, 0));
    EXPECT_EQ(s.select_adjacent_pane_in_window(0, 0, PaneDirection::Right), 1u);
    // Equal stamps: the earlier pane.
    for (auto& p : s.windows.at(0).panes) p.activity_stamp = 0;
    ASSERT_TRUE(s.select_pane_in_window(0, 0));
    // Selecting pane 0 may have stamped it again, so the stamps are levelled once more before the
    // tie is tested.
    for (auto& p : s.windows.at(0).panes) p.activity_stamp = 0;
    // Pane 0 lies at the left edge, so the search wraps to the right edge, where panes 1 and 2
    // both touch it. With equal stamps the lower index wins.
    EXPECT_EQ(s.select_adjacent_pane_in_window(0, 0, PaneDirection::Left), 1u);
    // No neighbour upward from the left pane: answers the active pane.
    Session tall = session_with({0});
    split_times(tall, 0, 1);
    // The search starts from pane 0, but the answer is 1 because the split left pane 1 active.
    EXPECT_EQ(tall.select_adjacent_pane_in_window(0, 0, PaneDirection::Up), 1u);
}

// A zoomed pane covers the whole window, but its neighbours are those of
// its place in the layout.
TEST(SessionPaneOps, AdjacentPaneOfAZoomedPaneIsTheNeighbourInTheLayout) {
    Session side = session_with({0});
    split_times(side, 0, 1);  // 0 on the left, 1 on the right
    ASSERT_TRUE(side.toggle_zoom_in_window(0, 0));
    EXPECT_EQ(side.select_adjacent_pane_in_window(0, 0, PaneDirection::Right), 1u);
    EXPECT_FALSE(side.windows.at(0).zoomed);

    Session stacked = session_with({0});
    ASSERT_TRUE(stacked.split_pane_in_window_with_direction_before(0, 0, Orientation::TopBottom, false));
    ASSERT_TRUE(stacked.toggle_zoom_in_window(0, 1));  // the lower pane
    const Session before = stacked;
    EXPECT_EQ(stacked.select_adjacent_pane_in_window(0, 1, PaneDirection::Left), 1u);
    EXPECT_EQ(stacked.windows, before.windows);  // nothing beside it: still zoomed
    // A neighbour exists in this direction, so the move takes place and ends the zoom, unlike the
    // move to the left above.
    EXPECT_EQ(stacked.select_adjacent_pane_in_window(0, 1, PaneDirection::Up), 0u);
    EXPECT_FALSE(stacked.windows.at(0).zoomed);
}

TEST(SessionPaneOps, ZoomToggle) {
    Session s = session_with({0});
    ASSERT_TRUE(s.toggle_zoom_in_window(0, 0));
    EXPECT_FALSE(s.windows.at(0).zoomed);  // one pane: nothing
    split_times(s, 0, 1);
    // The split left pane 1 active. Zooming pane 0 also selects it, which is why active_pane is 0
    // afterwards.
    ASSERT_TRUE(s.toggle_zoom_in_window(0, 0));
    EXPECT_TRUE(s.windows.at(0).zoomed);
    EXPECT_EQ(s.windows.at(0).active_pane, 0u);
    ASSERT_TRUE(s.toggle_zoom_in_window(0, 1));  // unzooms without selecting 1
    EXPECT_FALSE(s.windows.at(0).zoomed);
    EXPECT_EQ(s.windows.at(0).active_pane, 0u);
}

TEST(SessionLayoutCycle, StepsThroughTable) {
    struct Case {
        std::optional<LayoutName> from;
        LayoutName next, previous;
    };
    // The cycle runs EvenHorizontal, EvenVertical, MainHorizontal, MainVertical, Tiled and wraps
    // at both ends. With no layout selected, next gives the first entry and previous the last. The
    // mirrored layouts are not stops in the cycle: they step as their unmirrored forms do, so
    // MainVerticalMirrored goes on to Tiled.
    const Case cases[] = {
        {std::nullopt, LayoutName::EvenHorizontal, LayoutName::Tiled},
        {LayoutName::EvenHorizontal, LayoutName::EvenVertical, LayoutName::Tiled},
        {LayoutName::EvenVertical, LayoutName::MainHorizontal, LayoutName::EvenHorizontal},
        {LayoutName::MainHorizontal, LayoutName::MainVertical, LayoutName::EvenVertical},
        {LayoutName::MainVertical, LayoutName::Tiled, LayoutName::MainHorizontal},
        {LayoutName::Tiled, LayoutName::EvenHorizontal, LayoutName::MainVertical},
        {LayoutName::MainHorizontalMirrored, LayoutName::MainVertical, LayoutName::EvenVertical},
        {LayoutName::MainVerticalMirrored, LayoutName::Tiled, LayoutName::MainHorizontal},
    };
    for (const auto& c : cases) {
        Session s = session_with({0});
        split_times(s, 0, 2);
        s.windows.at(0).selected_layout = c.from;
        EXPECT_EQ(s.next_layout_in_window_with_main_pane_size(0, {}, {}), c.next);
        EXPECT_EQ(s.windows.at(0).selected_layout, c.next);
        EXPECT_EQ(s.windows.at(0).layout_name, c.next);
        // The step forward has stored its result in selected_layout, so the starting point is put
        // back before stepping the other way.
        s.windows.at(0).selected_layout = c.from;
        EXPECT_EQ(s.previous_layout_in_window_with_main_pane_size(0, {}, {}), c.previous);
    }
}

TEST(SessionLayoutCycle, SelectLayoutUsesMainPaneSize) {
    Session s = Session::new_with_initial_window(sname("s"), TerminalSize{200, 50}, 0,
                                                 proto::PaneId{0}, proto::WindowId{0});
    split_times(s, 0, 2);
    // Choosing a layout must end the zoom first, otherwise pane 0 would keep covering the window
    // instead of taking the requested 60 columns.
    ASSERT_TRUE(s.toggle_zoom_in_window(0, 0));
    ASSERT_TRUE(s.select_layout_in_window_with_main_pane_size(0, LayoutName::MainVertical, 60, {}));
    const Window& w = s.windows.at(0);
    EXPECT_FALSE(w.zoomed);
    EXPECT_EQ(w.panes[0].width, 60);
    EXPECT_EQ(w.main_pane_width, 60);
}

TEST(SessionLayoutCycle, ReapplySwapsBetweenTwoLayouts) {
    Session s = session_with({0});
    split_times(s, 0, 1);
    const std::string first = s.windows.at(0).layout_dump();
    // Here false is a successful answer meaning that no layout was applied, as opposed to an
    // error. The current layout is saved all the same, so a later call has something to return to.
    EXPECT_EQ(s.reapply_old_layout_in_window(0), false);  // nothing saved yet
    EXPECT_EQ(s.windows.at(0).saved_layout, first);
    ASSERT_TRUE(s.select_layout_in_window_with_main_pane_size(0, LayoutName::EvenVertical, {}, {}));
    const std::string second = s.windows.at(0).layout_dump();
    // Each reapply puts the saved layout in place and saves the one it replaces, so repeated calls
    // alternate between first and second.
    EXPECT_EQ(s.reapply_old_layout_in_window(0), true);
    EXPECT_EQ(s.windows.at(0).layout_dump(), first);
    EXPECT_EQ(s.windows.at(0).saved_layout, second);
    EXPECT_EQ(s.reapply_old_layout_in_window(0), true);
    EXPECT_EQ(s.windows.at(0).layout_dump(), second);
}

TEST(SessionLayoutCycle, FailedReapplyChangesNothing) {
    Session s = session_with({0});
    split_times(s, 0, 1);
    s.windows.at(0).saved_layout = "b25d,80x24,0,0,0";  // one leaf for two panes
    const Session before = s;
    auto r = s.reapply_old_layout_in_window(0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "server error: have 2 panes but need 1");
    EXPECT_EQ(s.windows, before.windows);  // the saved string is kept too
}

TEST(SessionLayoutCycle, SpreadLeavesZoomFirst) {
    Session s = session_with({0});
    split_times(s, 0, 2);
    ASSERT_TRUE(s.resize_pane_in_window(0, 2, proto::ResizePaneAdjustment{
                                                   proto::ResizePaneAdjustment::Left{10}}));
    ASSERT_TRUE(s.toggle_zoom_in_window(0, 2));
    // Two borders leave 80 - 2 = 78 columns for three panes, 26 each. The result is true because
    // the earlier resize had made them uneven.
    EXPECT_EQ(s.spread_layout_in_window(0), true);
    const Window& w = s.windows.at(0);
    EXPECT_FALSE(w.zoomed);
    EXPECT_EQ(w.panes[2].width, 26);
}

TEST(SessionLayoutCycle, CustomLayoutAndSpread) {
    Session s = session_with({0});
    split_times(s, 0, 2);
    const Window& w = s.windows.at(0);
    ASSERT_TRUE(s.resize_pane_in_window(0, 0, proto::ResizePaneAdjustment{
                                                   proto::ResizePaneAdjustment::Left{10}}));
    // Keeps the uneven layout as text before it is spread, so it can be restored below as a custom
    // layout.
    ASSERT_TRUE(s.save_old_layout_in_window(0));
    EXPECT_EQ(s.spread_layout_in_window(0), true);
    // The panes are already even, so there is nothing to change and the call answers false without
    // an error.
    EXPECT_EQ(s.spread_layout_in_window(0), false);
    EXPECT_EQ(s.select_custom_layout_in_window(0, "zzzz").error().text(), "invalid layout");
    // The failed attempt with an unreadable string must have left the saved layout alone, because
    // that text is both the input here and what the dump is compared with.
    ASSERT_TRUE(s.select_custom_layout_in_window(0, *w.saved_layout));
    EXPECT_TRUE(w.custom_layout);
    EXPECT_EQ(w.layout_dump(), *w.saved_layout);
}

}  // namespace
}  // namespace zenk::core

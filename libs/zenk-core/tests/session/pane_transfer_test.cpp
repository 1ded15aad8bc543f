/*
 * Covers moving panes between places: breaking a pane out into its own window, joining it to
 * another pane, swapping two panes and returning to the last one, within a session or between two.
 * The tests build sessions, set up ids and active windows, make the move and then check both ends:
 * where the pane landed and what remains at its source. A pane keeps its id when it moves but
 * takes the index of its new place. Refused moves are checked with expect_same against copies
 * taken beforehand, because a move touches two windows and could otherwise leave one of them half
 * changed.
 */
#include <gtest/gtest.h>

#include "session/session_test_util.hpp"

namespace zenk::core {
namespace {

using namespace testing;
using V = std::vector<std::uint32_t>;

// Everything a caller could observe of a session, for "nothing changed".
void expect_same(const Session& a, const Session& b) {
    // These are non-fatal checks, so one run reports every field that differs, not just the first.
    EXPECT_EQ(a.windows, b.windows);
    EXPECT_EQ(a.winlink_alerts, b.winlink_alerts);
    EXPECT_EQ(a.active_window, b.active_window);
    EXPECT_EQ(a.last_window, b.last_window);
    EXPECT_EQ(a.next_pane_id, b.next_pane_id);
}

TEST(SessionPaneTransfer, BreakOnlyPaneMovesWholeWindow) {
    Session s = session_with({0, 3});
    const auto id = s.windows.at(3).id;
    // With its only pane broken out, window 3 would be empty, so the window itself is moved and
    // keeps its id. No index is requested and 0 is taken, so it lands at 1, the first free index.
    auto r = s.break_pane(3, 0, {});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, 1u);
    EXPECT_EQ(window_indexes(s), (V{0, 1}));
    EXPECT_EQ(s.windows.at(1).id, id);
    EXPECT_EQ(s.active_window, 1u);
    EXPECT_EQ(s.windows.at(1).panes[0].index, 0u);
    EXPECT_EQ(s.windows.at(1).panes[0].width, 80);
}

TEST(SessionPaneTransfer, BreakAfterShiftsLaterWindows) {
    Session s = session_with({0, 1, 2, 3});
    split_times(s, 2, 1);
    // The after option counts from the active window, not from the source, so making 1 active puts
    // the new window at 2.
    s.select_window(1);
    const auto id2 = s.windows.at(2).id;
    const auto id3 = s.windows.at(3).id;
    BreakPaneOptions options;
    options.after = true;
    options.name = "out";
    // Windows 2 and 3 shift to 3 and 4 to make room. The source window is among those shifted, so
    // the break has to take the pane from the window with id2 at its new index 3.
    auto r = s.break_pane(2, 1, options);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, 2u);
    EXPECT_EQ(window_indexes(s), (V{0, 1, 2, 3, 4}));
    EXPECT_EQ(s.windows.at(3).id, id2);
    EXPECT_EQ(s.windows.at(3).panes.size(), 1u);
    EXPECT_EQ(s.windows.at(4).id, id3);
    EXPECT_EQ(s.active_window, 2u);
    EXPECT_EQ(s.windows.at(2).name, "out");
    // A name given by the caller turns automatic naming off, so that it is not replaced later.
    EXPECT_FALSE(s.windows.at(2).automatic_name);
    // The four windows started with pane ids 0 to 3, so the pane made by the split has id 4, and
    // it keeps that id in its new window.
    EXPECT_EQ(s.windows.at(2).panes[0].id, proto::PaneId{4});
}

TEST(SessionPaneTransfer, BreakToTakenIndexChangesNothing) {
    Session s = session_with({0, 1});
    split_times(s, 0, 1);
    const Session before = s;
    BreakPaneOptions options;
    options.index = 1;
    // An explicit index must be free. Nothing is shifted for it, unlike with the after option.
    EXPECT_EQ(s.break_pane(0, 0, options).error().message(),
              "invalid target 'work:1': window index already exists in session");
    // Window 0 would stay behind with its other pane, so its own index counts as taken.
    options.index = 0;  // its own index, with two panes
    EXPECT_EQ(s.break_pane(0, 0, options).error().reason(), "window index already exists in session");
    expect_same(s, before);
    EXPECT_EQ(s.break_pane(0, 9, {}).error().reason(), "pane index does not exist in session");
}

TEST(SessionPaneTransfer, BreakToOtherSessionRefusedLeavesBothUnchanged) {
    Session src = session_with({0}, "src");
    Session dst = session_with({0, 1, 2}, "dst");
    dst.select_window(1);
    const Session src_before = src;
    const Session dst_before = dst;
    BreakPaneOptions options;
    options.after = true;
    // The only pane of the only window cannot leave src. With after set, dst would have had to
    // shift window 2 to make room at that index, so the refusal must come before any shift.
    auto r = src.break_pane_to_session(0, 0, dst, options);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "server error: cannot kill the only window in session src");
    expect_same(src, src_before);
    expect_same(dst, dst_before);  // no window of dst stays shifted
}

TEST(SessionPaneTransfer, BreakToOtherSession) {
    Session src = session_with({0, 1}, "src");
    split_times(src, 0, 1);
    Session dst = session_with({0}, "dst");
    // Both sessions now draw window ids from one counter, so the window created in dst cannot get
    // an id that src already uses.
    dst.rebind_window_id_allocator(src.window_ids);
    const auto moving = src.windows.at(0).panes[1].id;
    // Window 0 of src has two panes, so only the pane moves, into a new window of dst at the first
    // free index, and that window becomes active.
    auto r = src.break_pane_to_session(0, 1, dst, {});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, 1u);
    EXPECT_EQ(dst.windows.at(1).panes[0].id, moving);
    EXPECT_EQ(dst.active_window, 1u);
    EXPECT_EQ(src.windows.at(0).panes.size(), 1u);
    // A one-pane window moves whole and keeps its id.
    const auto id1 = src.windows.at(1).id;
    BreakPaneOptions detached;
    detached.detached = true;
    // Detached places the window without selecting it, so dst stays on window 1.
    r = src.break_pane_to_session(1, 0, dst, detached);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(dst.windows.at(*r).id, id1);
    EXPECT_EQ(dst.active_window, 1u);
    EXPECT_EQ(window_indexes(src), V{0});
}

TEST(SessionPaneTransfer, JoinWithinWindowReordersAndSelects) {
    Session s = session_with({0});
    split_times(s, 0, 2);  // ids 0, 1, 2; active 2
    JoinPaneOptions options;
    options.orientation = Orientation::LeftRight;
    // The source window and pane come first, then the target. Pane 0 is lifted out, leaving 1 and
    // 2, and goes back in after 2. The moved pane becomes active at index 2, and last_pane is 1,
    // the new index of the previously active id 2.
    ASSERT_TRUE(s.join_pane(0, 0, 0, 2, options));
    const Window& w = s.windows.at(0);
    EXPECT_EQ(pane_ids(w), (V{1, 2, 0}));
    EXPECT_EQ(w.active_pane, 2u);
    EXPECT_EQ(w.last_pane, 1u);
    EXPECT_TRUE(w.layout->root.check());
    EXPECT_EQ(s.join_pane(0, 1, 0, 1, options).error().message(),
              "server error: source and target panes must be different");
}

TEST(SessionPaneTransfer, JoinSizes) {
    Window w = Window::new_with_initial_pane(80, 24, proto::PaneId{0}, proto::WindowId{0});
    // An odd width shows the rounding: 50% of 41 is 20.5, which is cut down to 20.
    w.panes[0].width = 41;
    auto pct = join_requested_size(w, 0, Axis::Width, false, PaneSplitPercentage{50});
    EXPECT_EQ(*pct, 20u);
    // A request for 0 cells is raised to 1, as a pane cannot be empty.
    EXPECT_EQ(*join_requested_size(w, 0, Axis::Width, false, PaneSplitCells{0}), 1u);
    EXPECT_EQ(*join_requested_size(w, 0, Axis::Height, true, PaneSplitPercentage{50}), 12u);
    // With no size requested the call succeeds and holds an empty optional, which is different
    // from the error for a missing pane below.
    EXPECT_EQ(*join_requested_size(w, 0, Axis::Width, false, std::nullopt), std::nullopt);
    EXPECT_EQ(join_requested_size(w, 4, Axis::Width, false, PaneSplitCells{5}).error().text(),
              "cannot size missing target pane index 4");
}

TEST(SessionPaneTransfer, JoinOnlyPaneOfWindowRemovesIt) {
    Session s = session_with({0, 1});
    s.select_window(1);
    JoinPaneOptions options;
    options.orientation = Orientation::LeftRight;
    options.size = PaneSplitPercentage{50};
    // Window 1 gives up its only pane and is removed. It was also the active window, so the
    // selection has to move to the target window 0.
    ASSERT_TRUE(s.join_pane(1, 0, 0, 0, options));
    EXPECT_EQ(window_indexes(s), V{0});
    EXPECT_EQ(s.active_window, 0u);
    const Window& w = s.windows.at(0);
    EXPECT_EQ(pane_ids(w), (V{0, 1}));
    EXPECT_EQ(w.active()->id, proto::PaneId{1});
    EXPECT_EQ(w.panes[1].width, 40);  // 50% of the 80-column target
}

// A pane joined before or after the second of two side-by-side panes
// shares that pane's rectangle, whichever window or session it comes
// from; the first pane keeps its own.
TEST(SessionPaneTransfer, JoinBesideTheTargetSplitsTheTarget) {
    struct Case {
        bool before;
        bool other_session;
    };
    for (const Case c : {Case{true, false}, Case{false, false}, Case{true, true}, Case{false, true}}) {
        SCOPED_TRACE(std::string(c.before ? "before" : "after") + (c.other_session ? ", other session" : ""));
        Session s = session_with({0, 1});
        split_times(s, 0, 1);  // ids 0 and 2: 40 columns, border, 39 columns
        Session other = session_with({0, 1}, "other");
        // A distinct id lets the checks below recognise the moved pane and keeps it from clashing
        // with the ids already in the target session.
        other.windows.at(1).panes[0].id = proto::PaneId{9};
        // Index 5 does not match the pane's place in its window, so the pane has to be found by
        // index and not by position. The active_pane field is set to match, so that it still names
        // an existing pane.
        other.windows.at(1).panes[0].index = 5;
        other.windows.at(1).active_pane = 5;
        JoinPaneOptions options;
        options.orientation = Orientation::TopBottom;
        options.before = c.before;
        // The argument orders differ: join_pane takes the source first, while
        // join_pane_from_session takes the target window and pane first.
        ASSERT_TRUE(c.other_session ? s.join_pane_from_session(0, 1, other, 1, 5, options)
                                    : s.join_pane(1, 0, 0, 1, options));
        const Window& w = s.windows.at(0);
        ASSERT_EQ(w.panes.size(), 3u);
        const proto::PaneId moved = c.other_session ? proto::PaneId{9} : proto::PaneId{1};
        const Pane& first = w.panes[0];
        const Pane& upper = w.panes[1];
        const Pane& lower = w.panes[2];
        EXPECT_EQ(first.id, proto::PaneId{0});
        EXPECT_EQ(first.width, 40);
        EXPECT_EQ(first.height, 24);
        EXPECT_EQ((c.before ? upper : lower).id, moved);
        EXPECT_EQ((c.before ? lower : upper).id, proto::PaneId{2});
        // Both halves keep the target's column range: x is 41, after 40 columns and the border,
        // and the width is the remaining 39.
        for (const Pane* p : {&upper, &lower}) {
            EXPECT_EQ(p->x, 41);
            EXPECT_EQ(p->width, 39);
        }
        EXPECT_EQ(upper.y, 0);
        // One row between the two halves is the border.
        EXPECT_EQ(lower.y, upper.height + 1);
        EXPECT_TRUE(w.layout->root.check());
    }
}

TEST(SessionPaneTransfer, JoinFromSessionRefusesItsOnlyWindow) {
    Session target = session_with({0}, "t");
    Session source = session_with({0}, "s");
    source.windows.at(0).panes[0].id = proto::PaneId{9};
    source.windows.at(0).panes[0].index = 3;
    const Session t_before = target;
    const Session s_before = source;
    // The join would leave source without a window, so it is refused before either session is
    // touched.
    auto r = target.join_pane_from_session(0, 0, source, 0, 3, {});
    EXPECT_EQ(r.error().message(), "server error: cannot kill the only window in session s");
    expect_same(target, t_before);
    expect_same(source, s_before);
}

// A pane joined from another session comes in at its place whatever its
// index was there: the target window is numbered by place, as a join within
// one session numbers it.
TEST(SessionPaneTransfer, JoinFromSessionNumbersByPlace) {
    Session target = session_with({0}, "t");
    Session source = session_with({0, 1}, "s");
    source.windows.at(1).panes[0].id = proto::PaneId{9};
    // The target's pane has index 0 too, so keeping the incoming index would give two panes the
    // same one. The joined pane must come in as 1.
    source.windows.at(1).panes[0].index = 0;
    ASSERT_TRUE(target.join_pane_from_session(0, 0, source, 1, 0, {}));
    const Window& joined = target.windows.at(0);
    EXPECT_EQ(pane_ids(joined), (V{0, 9}));
    EXPECT_EQ(joined.panes[1].index, 1u);
    EXPECT_EQ(joined.active()->id, proto::PaneId{9});
    EXPECT_EQ(joined.active_pane, 1u);
    EXPECT_EQ(window_indexes(source), V{0});
}

TEST(SessionPaneTransfer, SwapWithinZoomedWindow) {
    for (bool keep : {true, false}) {
        Session s = session_with({0});
        split_times(s, 0, 1);
        ASSERT_TRUE(s.toggle_zoom_in_window(0, 1));
        ASSERT_TRUE(s.swap_panes(0, 0, 0, 1, false, keep));
        const Window& w = s.windows.at(0);
        EXPECT_EQ(pane_ids(w), (V{1, 0}));
        EXPECT_EQ(w.zoomed, keep);
        // The active pane is followed by id: id 1 was active at index 1 and is still active after
        // moving to index 0. If zoom is kept, it fills all 80 columns.
        EXPECT_EQ(w.active()->id, proto::PaneId{1});
        if (keep) {
            EXPECT_EQ(w.active()->width, 80);
        }
    }
}

// Panes swapped between windows take the indexes of their new places, so
// pane 1 of one window and pane 0 of another change places although each
// window holds both indexes; a pane id still lives in one window only.
TEST(SessionPaneTransfer, SwapAcrossWindowsTakesTheIndexOfThePlace) {
    Session s = session_with({0, 1});
    split_times(s, 0, 1);  // window 0: indexes 0, 1; window 1: index 0
    // Exchanges id 2 in window 0 with id 1 in window 1. Id 2 had half of its window and is resized
    // to the full 80 columns of its new place.
    ASSERT_TRUE(s.swap_panes(0, 1, 1, 0, false, false));
    EXPECT_EQ(s.windows.at(0).panes[1].id, proto::PaneId{1});
    EXPECT_EQ(s.windows.at(0).panes[1].index, 1u);
    EXPECT_EQ(s.windows.at(0).active_pane, 1u);
    EXPECT_EQ(s.windows.at(1).panes[0].id, proto::PaneId{2});
    EXPECT_EQ(s.windows.at(1).panes[0].index, 0u);
    EXPECT_EQ(s.windows.at(1).active_pane, 0u);
    EXPECT_EQ(s.windows.at(1).panes[0].width, 80);

    // Gives window 1's pane the id of window 0's first pane. Swapping it in would put that id
    // twice in window 0, so the swap is refused and both windows stay as they are.
    s.windows.at(1).panes[0].id = s.windows.at(0).panes[0].id;
    const Session before = s;
    EXPECT_EQ(s.swap_panes(0, 1, 1, 0, false, false).error().message(),
              "server error: pane id " + std::to_string(s.windows.at(0).panes[0].id.value) +
                  " already exists in window @0");
    expect_same(s, before);
}

TEST(SessionPaneTransfer, LastPane) {
    Session s = session_with({0});
    EXPECT_EQ(s.last_pane_in_window(0).error().message(), "server error: no last pane");
    split_times(s, 0, 1);
    // Returns the index of the previously active pane and also selects it. The split moved from
    // pane 0 to pane 1, so 0 is the one to go back to.
    EXPECT_EQ(s.last_pane_in_window(0), 0u);
    EXPECT_EQ(s.windows.at(0).active_pane, 0u);
}

}  // namespace
}  // namespace zenk::core

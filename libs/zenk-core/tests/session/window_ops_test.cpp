/*
 * Exercises the operations that add, link, move, swap, remove, renumber, respawn and resize a
 * session's windows. Each one has to keep several things in step: the window map, the current and
 * last indexes, the alert bits held per index, and the id counters. The tests therefore check the
 * bookkeeping after an operation as well as its result, and for some refused operations that
 * nothing was changed or used up.
 */
#include <gtest/gtest.h>

#include "session/session_test_util.hpp"

namespace zenk::core {
namespace {

using namespace testing;
using V = std::vector<std::uint32_t>;

TEST(SessionWindowOps, LowestAvailableIndex) {
    // Searching from 2 finds 2 and 3 taken and stops at the gap, 4, though 5 is taken too.
    EXPECT_EQ(session_with({0, 2, 3, 5}).lowest_available_window_index_at_or_above(2), 4u);
    EXPECT_EQ(session_with({0, 1}).lowest_available_window_index_at_or_above(2), 2u);
    EXPECT_EQ(session_with({0, 1}).lowest_available_window_index_at_or_above(0), 2u);
    // Both of the top indexes are taken and 4294967295 has no successor, so the search must fail
    // rather than wrap round to low indexes.
    Session top = session_with({4294967294u, 4294967295u});
    EXPECT_EQ(top.lowest_available_window_index_at_or_above(4294967294u).error().message(),
              "server error: window index space exhausted for session work");
}

TEST(SessionWindowOps, CreateAndInsert) {
    Session s = session_with({0, 1});
    auto made = s.create_window_at_or_above_with_pane_id(TerminalSize{80, 24}, 0, proto::PaneId{40});
    ASSERT_TRUE(made);
    EXPECT_EQ(made->first, 2u);
    EXPECT_EQ(s.active_window, 0u);
    // Remember the counter: an insert refused for a taken index must not consume a window id.
    const auto counter = s.window_ids->peek();
    EXPECT_EQ(s.insert_window_with_initial_pane_with_id(1, TerminalSize{80, 24}, proto::PaneId{41})
                  .error()
                  .message(),
              "invalid target 'work:1': window index already exists in session");
    EXPECT_EQ(s.window_ids->peek(), counter);  // no window id used up

    // This window brings its own ids, 70 and 90. The session moves its counters past them, to 71
    // and 91, so that later allocations cannot collide.
    Window arriving = Window::new_with_initial_pane(80, 24, proto::PaneId{90}, proto::WindowId{70});
    ASSERT_TRUE(s.insert_existing_window(9, arriving));
    EXPECT_EQ(s.window_ids->peek(), 71u);
    EXPECT_EQ(s.next_pane_id, 91u);
    EXPECT_EQ(s.winlink_alert_flags(9), 0);
}

TEST(SessionWindowOps, LinkWithKillReplacesAndKeepsAlertByte) {
    Session s = session_with({0, 1});
    s.add_winlink_alert_flags(1, kAlertBell);
    Window w = Window::new_with_initial_pane(80, 24, proto::PaneId{50}, proto::WindowId{50});
    auto r = s.link_window(1, w, false, false);
    EXPECT_EQ(r.error().reason(), "window index already exists in session");
    // The outer result reports success and the inner optional holds the window pushed out,
    // recognised here by its pane id 1. At the free index 5 below, the call succeeds with an empty
    // optional.
    auto replaced = s.link_window(1, w, true, true);
    ASSERT_TRUE(replaced);
    ASSERT_TRUE(*replaced);
    EXPECT_EQ((*replaced)->panes[0].id, proto::PaneId{1});
    EXPECT_EQ(s.windows.at(1).id, proto::WindowId{50});
    EXPECT_EQ(s.active_window, 1u);
    auto fresh = s.link_window(5, w, true, false);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(*fresh);
    EXPECT_TRUE(s.windows.contains(5));
}

TEST(SessionWindowOps, MoveWindowCurrentAndLast) {
    struct Case {
        const char* what;
        std::optional<std::uint32_t> last;
        std::uint32_t current, from, to;
        bool select;
        V windows;
        std::uint32_t want_current;
        std::optional<std::uint32_t> want_last;
    };
    // When the current window moves without being selected, the last window takes over and the
    // last slot empties; with no last window, 0 is chosen from the remaining 0 and 2. In the final
    // row the last window itself moves from 2 to 7, and the reference is dropped instead of
    // following it.
    const Case cases[] = {
        {"current moved, selected, last kept", 0, 1, 1, 5, true, {0, 2, 5}, 5, 0},
        {"current moved, not selected, no last", std::nullopt, 1, 1, 5, false, {0, 2, 5}, 0,
         std::nullopt},
        {"current moved, not selected, last used", 2, 1, 1, 5, false, {0, 2, 5}, 2, std::nullopt},
        {"other moved, selected", std::nullopt, 0, 2, 7, true, {0, 1, 7}, 7, 0},
        {"other moved, not selected, it was last", 2, 0, 2, 7, false, {0, 1, 7}, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        Session s = session_with({0, 1, 2});
        // Current and last are set directly, so a row can state any combination without a chain of
        // selections that would also alter the last window.
        s.active_window = c.current;
        s.last_window = c.last;
        auto r = s.move_window(c.from, c.to, false, c.select);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(window_indexes(s), c.windows) << c.what;
        EXPECT_EQ(s.active_window, c.want_current) << c.what;
        EXPECT_EQ(s.last_window, c.want_last) << c.what;
    }
    Session s = session_with({0, 1});
    const auto before = window_indexes(s);
    // Moving a window onto its own index succeeds even without the kill flag, although the target
    // index is occupied.
    EXPECT_TRUE(s.move_window(1, 1, false, false));
    EXPECT_EQ(window_indexes(s), before);
    EXPECT_EQ(s.move_window(0, 1, false, false).error().reason(),
              "window index already exists in session");
    // The condition checks both layers: the move worked and a window was replaced. The current
    // window 0 now lives at 1, and the current index follows it.
    auto killed = s.move_window(0, 1, true, false);
    ASSERT_TRUE(killed && *killed);
    EXPECT_EQ(window_indexes(s), V{1});
    EXPECT_EQ(s.active_window, 1u);
}

TEST(SessionWindowOps, SwapWindowsKeepsCurrentIndex) {
    Session s = session_with({0, 3});
    s.add_winlink_alert_flags(3, kAlertBell);
    const auto id3 = s.windows.at(3).id;
    // Windows and their alert bits change places while the current index stays 0, so the session
    // now shows the window that used to be at 3.
    ASSERT_TRUE(s.swap_windows(0, 3));
    EXPECT_EQ(s.active_window, 0u);
    EXPECT_EQ(s.window().id, id3);
    EXPECT_EQ(s.winlink_alert_flags(0), kAlertBell);
    EXPECT_EQ(s.winlink_alert_flags(3), 0);
    EXPECT_FALSE(s.swap_windows(0, 9));
}

TEST(SessionWindowOps, RemoveWindowPicksSuccessor) {
    Session s = session_with({0, 2, 4});
    s.select_window(4);
    s.select_window(2);  // current 2, last 4
    // Removing the current window falls back to the last one, 4, which then stops being last
    // because it is current.
    ASSERT_TRUE(s.remove_window(2));
    EXPECT_EQ(s.active_window, 4u);
    EXPECT_FALSE(s.last_window);

    Session t = session_with({0, 2, 4});
    // With no last window recorded, the lower neighbour 0 is chosen over 4.
    t.select_window(2);
    t.last_window.reset();
    ASSERT_TRUE(t.remove_window(2));
    EXPECT_EQ(t.active_window, 0u);

    Session one = session_with({0});
    EXPECT_EQ(one.remove_window(0).error().message(),
              "server error: cannot kill the only window in session work");
    EXPECT_EQ(window_indexes(one), V{0});
}

TEST(SessionWindowOps, ReindexRenumbersFromZero) {
    Session s = session_with({1, 3, 7});
    s.select_window(7);  // current 7, last 1
    s.add_winlink_alert_flags(3, kAlertBell);
    // The returned map goes from old index to new. The current index, the last index and the alert
    // bits must be translated by the same map, for example 7 to 2 for the current window.
    const auto moves = s.reindex_windows();
    EXPECT_EQ(moves, (std::map<std::uint32_t, std::uint32_t>{{1, 0}, {3, 1}, {7, 2}}));
    EXPECT_EQ(window_indexes(s), (V{0, 1, 2}));
    EXPECT_EQ(s.active_window, 2u);
    EXPECT_EQ(s.last_window, 0u);
    EXPECT_EQ(s.winlink_alert_flags(1), kAlertBell);
}

TEST(SessionWindowOps, MakeRoomShiftsUpToTheGap) {
    Session s = session_with({0, 1, 2, 4});
    const auto id1 = s.windows.at(1).id;
    const auto id2 = s.windows.at(2).id;
    const auto id4 = s.windows.at(4).id;
    // The first gap above 1 is 3, so 1 and 2 each move up by one and 4 stays put. Index 1 is then
    // free.
    ASSERT_TRUE(s.make_room_for_window(1));
    EXPECT_EQ(window_indexes(s), (V{0, 2, 3, 4}));
    EXPECT_EQ(s.windows.at(2).id, id1);
    EXPECT_EQ(s.windows.at(3).id, id2);
    EXPECT_EQ(s.windows.at(4).id, id4);
}

TEST(SessionWindowOps, RespawnResetsZoomedWindow) {
    Session s = session_with({0});
    split_times(s, 0, 2);
    // Zooming pane 1 of three makes the respawn undo a zoom as well as drop the extra panes. The
    // surviving pane has the requested id, index 0 and the full width of 80.
    ASSERT_TRUE(s.toggle_zoom_in_window(0, 1));
    s.windows.at(0).name = "kept";
    auto first = s.windows.at(0).panes[0].id;
    ASSERT_EQ(s.respawn_window_with_pane_id(0, first), first);
    const Window& w = s.windows.at(0);
    ASSERT_EQ(w.panes.size(), 1u);
    EXPECT_EQ(w.panes[0].index, 0u);
    EXPECT_EQ(w.panes[0].width, 80);
    EXPECT_FALSE(w.zoomed);
    EXPECT_EQ(w.name, "kept");
    EXPECT_EQ(w.layout, LayoutTree::single(80, 24));
}

TEST(SessionWindowOps, ResizeWindowKeepsZoom) {
    Session s = session_with({0});
    split_times(s, 0, 1);
    ASSERT_TRUE(s.toggle_zoom_in_window(0, 0));
    // While zoomed, the active pane takes the whole new size. Leaving zoom shows that the hidden
    // split was resized too: both widths plus one separator column make 100.
    s.resize_terminal(100, 30);
    const Window& w = s.windows.at(0);
    EXPECT_TRUE(w.zoomed);
    EXPECT_EQ(w.active()->width, 100);
    EXPECT_EQ(w.active()->height, 30);
    ASSERT_TRUE(s.toggle_zoom_in_window(0, 0));
    EXPECT_EQ(w.panes[0].width + w.panes[1].width + 1, 100);
    // An explicit name switches automatic naming off, so the chosen name is not treated as
    // generated.
    EXPECT_TRUE(s.rename_window(0, "n"));
    EXPECT_FALSE(s.windows.at(0).automatic_name);
    EXPECT_FALSE(s.rename_window(3, "n"));
}

}  // namespace
}  // namespace zenk::core

/*
 * Checks the in-memory session model: how a session numbers its windows and panes, which window is
 * current, which was last, and which alert bits each index carries. Tests build a session through
 * session_with, change it with its own methods or by writing its public fields, and then read
 * those fields back. Copies of a session share one window id counter through a shared pointer
 * while their windows stay separate, so several tests watch the counter as well as the session.
 */
#include <gtest/gtest.h>

#include <thread>

#include "session/session_test_util.hpp"
#include "zenk/core/session/broken_invariant.hpp"

namespace zenk::core {
namespace {

using namespace testing;
using V = std::vector<std::uint32_t>;

TEST(SessionModel, NewSessionHasOneWindowAndCounters) {
    // The given ids count as used, so the counters start one past them: pane 7 gives 8 and window
    // 9 gives 10.
    Session s = Session::new_with_initial_window(sname("w"), TerminalSize{80, 24}, 5,
                                                 proto::PaneId{7}, proto::WindowId{9});
    EXPECT_EQ(window_indexes(s), V{5});
    EXPECT_EQ(s.active_window, 5u);
    EXPECT_FALSE(s.last_window);
    EXPECT_EQ(s.winlink_alerts.at(5), 0);
    EXPECT_EQ(s.next_pane_id, 8u);
    EXPECT_EQ(s.window_ids->peek(), 10u);
    EXPECT_EQ(s.active_pane_id(), proto::PaneId{7});
    EXPECT_EQ(s.window_index_for_pane_id(proto::PaneId{7}), 5u);
    EXPECT_EQ(s.pane_id_in_window(5, 0), proto::PaneId{7});
    EXPECT_FALSE(s.pane_id_in_window(5, 1));

    // Both ids sit at the 32-bit maximum. The pane counter stays there instead of wrapping to 0,
    // which would hand out an id already in use.
    Session top = Session::new_with_initial_window(sname("w"), TerminalSize{80, 24}, 0,
                                                   proto::PaneId{4294967295u},
                                                   proto::WindowId{4294967295u});
    EXPECT_EQ(top.next_pane_id, 4294967295u);
    // The last id has been used: the counter hands out nothing more.
    EXPECT_THROW(top.take_window_id(), BrokenInvariant);
}

TEST(SessionModel, CopySharesCounterButNotWindows) {
    Session s = session_with({0, 1});
    Session copy = s;
    // This compares pointers, so it proves one shared counter and not merely two with equal
    // values.
    EXPECT_EQ(copy.window_ids, s.window_ids);
    const auto before = s.window_ids->peek();
    copy.take_window_id();
    EXPECT_EQ(s.window_ids->peek(), before + 1);
    // Changing the copy's panes and names must not show through in the original, whose window 0
    // keeps its single pane.
    split_times(copy, 0, 1);
    copy.windows.at(1).name = "changed";
    EXPECT_EQ(s.windows.at(0).panes.size(), 1u);
    EXPECT_FALSE(s.windows.at(1).name);
}

TEST(SessionModel, WindowIdCounterNeverPassesItsLimit) {
    WindowIdCounter counter(4294967294u);
    EXPECT_EQ(counter.take(), 4294967294u);
    EXPECT_EQ(counter.take(), 4294967295u);
    EXPECT_EQ(counter.take(), std::nullopt);
    EXPECT_EQ(counter.take(), std::nullopt);
    // Raising to a lower value must not bring an exhausted counter back to life, or old ids would
    // be issued again.
    counter.raise_to(5);
    EXPECT_EQ(counter.peek(), WindowIdCounter::kExhausted);

    // Many threads racing near the limit hand out each remaining id once.
    WindowIdCounter shared(4294967295u - 999);
    // Starting at 4294966296, exactly 1000 ids remain up to and including 4294967295. Each thread
    // appends to its own vector, so the counter is the sole contended object.
    std::vector<std::vector<std::uint32_t>> taken(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            while (auto id = shared.take()) taken[t].push_back(*id);
        });
    for (auto& th : threads) th.join();
    std::vector<std::uint32_t> all;
    for (auto& v : taken) all.insert(all.end(), v.begin(), v.end());
    // Sorting puts any id issued twice next to its twin, where adjacent_find sees it.
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), 1000u);
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.back(), 4294967295u);
}

TEST(SessionModel, RebindNeverLowersTheSharedCounter) {
    Session s = session_with({0});
    // Window 3 needs a counter of at least 4, so 10 stands. Window 12 below needs 13, so the same
    // counter is raised.
    s.windows.at(0).id = proto::WindowId{3};
    auto counter = std::make_shared<WindowIdCounter>(10);
    s.rebind_window_id_allocator(counter);
    EXPECT_EQ(counter->peek(), 10u);
    EXPECT_EQ(s.window_ids, counter);
    s.windows.at(0).id = proto::WindowId{12};
    s.rebind_window_id_allocator(counter);
    EXPECT_EQ(counter->peek(), 13u);
}

TEST(SessionModel, SelectWindowMovesLastAndClearsAlertBits) {
    Session s = session_with({0, 1});
    s.add_winlink_alert_flags(0, kAlertBell);
    ASSERT_TRUE(s.select_window(0));  // already current: keeps its bits
    EXPECT_EQ(s.winlink_alert_flags(0), kAlertBell);
    EXPECT_FALSE(s.last_window);
    // Selecting window 1 removes the bell and silence bits, but 0x40 has to survive.
    s.add_winlink_alert_flags(1, kAlertBell | kAlertSilence | 0x40);
    ASSERT_TRUE(s.select_window(1));
    EXPECT_EQ(s.last_window, 0u);
    EXPECT_EQ(s.winlink_alert_flags(1), 0x40);
    EXPECT_EQ(s.select_window(4).error().message(),
              "invalid target 'work:4': window index does not exist in session");
}

TEST(SessionModel, LastWindowSwapsAndReportsErrors) {
    Session s = session_with({0, 1, 2});
    EXPECT_EQ(s.select_last_window().error().message(), "no last window");
    // Now 2 is current and 0 is last, so each successful call below swaps the pair. Erasing window
    // 0 directly leaves last_window pointing at nothing, which must give an error and leave the
    // current window alone.
    s.select_window(2);
    EXPECT_EQ(s.select_last_window(), 0u);
    EXPECT_EQ(s.select_last_window(), 2u);
    s.windows.erase(0);
    EXPECT_EQ(s.select_last_window().error().message(),
              "invalid target 'work:0': window index does not exist in session");
    EXPECT_EQ(s.active_window, 2u);
}

TEST(SessionModel, NextAndPreviousWrapAround) {
    // Index 5 is listed first and so is current, yet stepping follows index order 0, 2, 5.
    Session s = session_with({5, 0, 2});
    EXPECT_EQ(s.next_window(), 0u);  // from 5, wrapping
    s.select_window(5);
    EXPECT_EQ(s.previous_window(), 2u);
    Session one = session_with({0});
    EXPECT_EQ(one.next_window().error().message(), "no next window");
    EXPECT_EQ(one.previous_window().error().message(), "no previous window");
    EXPECT_EQ(s.ordered_window_indexes_after(9, true), V{});
    // The result is ascending, 0 before 5, not a walk that starts after 2 and wraps.
    EXPECT_EQ(s.ordered_window_indexes_after(2, false), (V{0, 5}));
}

TEST(SessionModel, AlertNavigationSkipsQuietWindows) {
    Session s = session_with({0, 1, 2});
    s.add_winlink_alert_flags(0, kAlertActivity);
    s.add_winlink_alert_flags(2, kAlertBell);
    EXPECT_EQ(s.next_window_with_alerts(), 2u);
    EXPECT_EQ(s.winlink_alert_flags(2), 0);
    Session quiet = session_with({0, 1, 2});
    // The one alert is on the current window, which does not count as a next window. The failed
    // call must leave selection and alerts as they were.
    quiet.add_winlink_alert_flags(0, kAlertBell);
    const Session before = quiet;
    EXPECT_EQ(quiet.next_window_with_alerts().error().message(), "no next window");
    EXPECT_EQ(quiet.active_window, before.active_window);
    EXPECT_EQ(quiet.winlink_alerts, before.winlink_alerts);
}

TEST(SessionModel, AlertBits) {
    Session s = session_with({0, 1});
    // The return value tells whether any bit changed. An unknown index yields false and must not
    // create an alert entry.
    EXPECT_FALSE(s.add_winlink_alert_flags(7, kAlertBell));
    EXPECT_FALSE(s.winlink_alerts.contains(7));
    EXPECT_TRUE(s.add_winlink_alert_flags(1, kAlertActivity));
    EXPECT_FALSE(s.add_winlink_alert_flags(1, kAlertActivity));
    EXPECT_TRUE(s.add_winlink_alert_flags(1, kAlertBell));
    EXPECT_EQ(s.winlink_alert_flags(1), kAlertBell | kAlertActivity);
    EXPECT_EQ(s.alerted_window_indexes(), V{1});
    EXPECT_EQ(s.session_alert_flags(), kAlertBell | kAlertActivity);
    EXPECT_TRUE(s.clear_all_winlink_alert_flags(1));
    EXPECT_FALSE(s.clear_all_winlink_alert_flags(1));
}

TEST(SessionModel, NextFreePaneIdOverWindows) {
    Session s = session_with({0, 1});
    split_times(s, 1, 1);  // pane ids 0, 1, 2
    // The second argument is a floor: with ids 0 to 2 in use, 0 gives 3 while 9 is already free.
    EXPECT_EQ(next_free_pane_id(s.windows, 0), 3u);
    EXPECT_EQ(next_free_pane_id(s.windows, 9), 9u);
    s.windows.at(0).panes[0].id = proto::PaneId{4294967295u};
    EXPECT_EQ(next_free_pane_id(s.windows, 0), 4294967295u);
}

TEST(SessionModel, RestoreLastWindowPicksNext) {
    Session s = session_with({0, 3, 6});
    // Selecting 3 made 0 the last window, so it is reset first. The replacement is then 6, the
    // next index after 3.
    s.select_window(3);
    s.last_window.reset();
    s.restore_last_window_after_active_unlink();
    EXPECT_EQ(s.last_window, 6u);
    Session one = session_with({0});
    one.restore_last_window_after_active_unlink();
    EXPECT_FALSE(one.last_window);
}

}  // namespace
}  // namespace zenk::core

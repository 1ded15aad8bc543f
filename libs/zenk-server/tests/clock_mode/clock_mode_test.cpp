// Clock mode over a server state: the timer's sleep to the next whole second,
// which panes of a session show their clock, and the overlay drawn for them.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "clock_mode/clock_mode.hpp"
#include "zenk/core/input/terminal_screen.hpp"
#include "panes/pane_transcript.hpp"
#include "session_names.hpp"
#include "state/server_state.hpp"

namespace zenk::server {
namespace {

using namespace std::chrono_literals;
using session_names::name;
using std::chrono::system_clock;

TEST(ClockModeTimer, SleepsToTheNextWholeSecond) {
    // The sleep is what remains of the current second: 1,000,000 - 250,000 = 750,000 microseconds
    // for the first case. It does not drop to zero: with 1 ns left it is still 1 us, and on a
    // whole second it is a full second, so the timer cannot fire again at once. Times before the
    // epoch give a flat second, whatever their fraction.
    const struct {
        system_clock::duration since_epoch;
        std::chrono::microseconds sleep;
        const char* why;
    } cases[] = {
        {1'700'000'000s + 250ms, 750ms, "a quarter past"},
        {1'700'000'000s, 1s, "on a whole second: the next one"},
        {1'700'000'000s + 999'999us, 1us, "just before the next second"},
        {1'700'000'000s + 999'999'999ns, 1us, "within the last microsecond"},
        {0s, 1s, "the epoch itself"},
        {-3s - 250ms, 1s, "a clock before 1970 sleeps a full second"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clock_mode::sleep_to_next_second(system_clock::time_point(c.since_epoch)), c.sleep) << c.why;
    }
}

// One 80x24 window split into three panes, each with a transcript. Tests name a pane by its
// position in the window's list; enter_clock turns that into a pane id and indexes_of into a pane
// index, as the two need not be equal.
struct ClockPanes : ::testing::Test {
    ServerState state;
    std::vector<proto::PaneId> panes;

    void SetUp() override {
        ASSERT_TRUE(state.sessions.create_session_with_base_index(name("work"), {80, 24}, 0));
        core::Session& session = *state.sessions.session_mut(name("work"));
        // The session comes with one pane, so two splits give the three asserted below.
        for (int i = 0; i < 2; ++i) {
            const proto::PaneId pane = state.sessions.take_pane_id();
            ASSERT_TRUE(session.split_pane_in_window_with_id_and_direction_before(0, session.window().active_pane,
                                                                                 pane, core::Orientation::LeftRight,
                                                                                 false));
        }
        // Runs after the splits, when the panes have their final sizes, so each transcript is made
        // with the width and height its pane really has.
        for (const core::Pane& pane : session.window().panes) {
            panes.push_back(pane.id);
            state.pane_transcripts[name("work")][pane.id] = make_shared_pane_transcript(100, pane.width, pane.height);
        }
        ASSERT_EQ(panes.size(), 3u);
    }
    // Clock mode is kept in the pane's transcript, which the state files under session name and
    // pane id. The position must therefore be below panes.size().
    void enter_clock(std::size_t position) {
        state.pane_transcripts[name("work")][panes[position]]->with([](PaneTranscript& t) {
            return t.enter_clock_mode();
        });
    }
    // Reads the indexes from the window at the time of the call, so the expected values do not
    // assume any numbering of panes.
    std::vector<std::uint32_t> indexes_of(std::initializer_list<std::size_t> positions) {
        const core::Window& window = state.sessions.session(name("work"))->window();
        std::vector<std::uint32_t> indexes;
        for (std::size_t position : positions) indexes.push_back(window.panes[position].index);
        return indexes;
    }
    std::vector<std::uint32_t> visible() { return clock_mode::visible_clock_pane_indexes(state, name("work")); }
};

TEST_F(ClockPanes, EveryPaneInClockModeOfTheCurrentWindowIsVisible) {
    EXPECT_TRUE(visible().empty());
    EXPECT_EQ(clock_mode::render_session_clock_overlay(state, name("work"), std::tm{}), "");
    // Entered in reverse, 2 before 0, to show that the result follows the order of the panes in
    // the window and not the order of entry.
    enter_clock(2);
    enter_clock(0);
    EXPECT_EQ(visible(), indexes_of({0, 2}));
    EXPECT_NE(clock_mode::render_session_clock_overlay(state, name("work"), std::tm{}), "");
    // Another mode is not clock mode.
    state.pane_transcripts[name("work")][panes[2]]->with([](PaneTranscript& t) {
        return t.enter_mode_tree("tree-mode");
    });
    EXPECT_EQ(visible(), indexes_of({0}));
    // An unknown session is no error: it gives an empty list and, below, an empty overlay, just
    // like a session without clocks.
    EXPECT_TRUE(clock_mode::visible_clock_pane_indexes(state, name("gone")).empty());
    EXPECT_EQ(clock_mode::render_session_clock_overlay(state, name("gone"), std::tm{}), "");
}

TEST_F(ClockPanes, AZoomedWindowShowsOnlyItsActivePanesClock) {
    core::Session& session = *state.sessions.session_mut(name("work"));
    // A reference, not a copy, so that zoomed and active_pane show the window as it is after the
    // toggle.
    const core::Window& window = session.window();
    std::size_t active = 0;
    while (window.panes[active].index != window.active_pane) ++active;
    // Wraps round to stay in range: with three panes and the active one at position 2, (2 + 1) % 3
    // = 0.
    const std::size_t other = (active + 1) % panes.size();
    enter_clock(active);
    enter_clock(other);
    ASSERT_TRUE(session.toggle_zoom_in_window(0, window.active_pane));
    ASSERT_TRUE(window.zoomed);
    // Both panes are in clock mode, but the zoomed one is the only pane on view.
    EXPECT_EQ(visible(), indexes_of({active}));
    // The zoomed pane leaves clock mode: no clock of the window is drawn,
    // though another pane still shows one.
    state.pane_transcripts[name("work")][panes[active]]->with([](PaneTranscript& t) {
        t.mode.reset();
        return 0;
    });
    EXPECT_TRUE(visible().empty());
}

// The clock blanks its pane's every row, and the restore frame draws them
// all again, on a terminal whose last row is the status line.
TEST_F(ClockPanes, TheClockAndItsRestoreCoverEveryRowOfThePane) {
    const core::Window& window = state.sessions.session(name("work"))->window();
    const core::Pane& pane = window.panes[0];
    // Puts a text on row 24, the pane's bottom row, so the last check can tell whether the restore
    // frame reaches that far.
    state.pane_transcripts[name("work")][pane.id]->with([](PaneTranscript& t) {
        return t.terminal.feed("\x1b[24;1Hlast-row-of-the-pane");
    });
    enter_clock(0);
    // One row taller than the window: rows 0 to 23 hold the panes, and row 24 stands for the
    // status line.
    core::TerminalScreen terminal(window.width, window.height + 1, 0);
    const std::string filled(window.width, 'x');
    // The bound is inclusive to fill the status row as well. The cursor sequence counts rows from
    // 1, hence row + 1. Any x later found in the pane's columns is a cell that the overlay did not
    // overwrite.
    for (std::uint32_t row = 0; row <= window.height; ++row) {
        terminal.feed("\x1b[" + std::to_string(row + 1) + ";1H" + filled);
    }
    const auto rows = [&] { return terminal.screen().capture_transcript({}, {}); };
    // Takes a fresh capture on every call, so it shows what has been fed so far, then cuts one
    // line off the front for each row skipped.
    const auto row_text = [&](std::uint32_t row) {
        std::string text = rows();
        for (std::uint32_t skipped = 0; skipped < row; ++skipped) text.erase(0, text.find('\n') + 1);
        return text.substr(0, text.find('\n'));
    };
    terminal.feed(clock_mode::render_session_clock_overlay(state, name("work"), std::tm{}));
    // Looks only at the columns from pane.x over pane.width: the neighbours are not in clock mode,
    // so their x cells may stay.
    for (std::uint32_t row = 0; row < pane.height; ++row) {
        EXPECT_EQ(row_text(row).substr(pane.x, pane.width).find('x'), std::string::npos) << "row " << row;
    }
    EXPECT_EQ(row_text(window.height), filled) << "the status line is left alone";

    // The pane is still in clock mode here; the restore frame is drawn from its transcript's
    // contents all the same.
    terminal.feed(clock_mode::render_clock_restore_for_pane(state, proto::PaneTarget{name("work"), 0, pane.index}));
    // 20 is the length of the expected text, so the rest of the row is not compared.
    EXPECT_EQ(row_text(pane.height - 1).substr(pane.x, 20), "last-row-of-the-pane");
}

// The restore frame is drawn only for a pane on view.
TEST_F(ClockPanes, RestoreFrameOnlyForAPaneOnView) {
    core::Session& session = *state.sessions.session_mut(name("work"));
    const core::Window& window = session.window();
    const std::uint32_t active = window.active_pane;
    // Picks a pane that is not active: the first, or the second if the first is the active one.
    std::uint32_t other = window.panes[0].index == active ? window.panes[1].index : window.panes[0].index;
    auto restore = [&](std::uint32_t window_index, std::uint32_t pane) {
        return clock_mode::render_clock_restore_for_pane(state, proto::PaneTarget{name("work"), window_index, pane});
    };
    // Without zoom each pane of the current window is on view, active or not, so both calls draw
    // something.
    EXPECT_NE(restore(0, other), "");
    EXPECT_NE(restore(0, active), "");
    EXPECT_EQ(restore(0, 99), "") << "no such pane";
    EXPECT_EQ(restore(7, active), "") << "not the current window";
    EXPECT_EQ(clock_mode::render_clock_restore_for_pane(state, proto::PaneTarget{name("gone"), 0, 0}), "");
    // Zoom hides the other pane, so the call that drew a frame for it above now gives an empty
    // string.
    ASSERT_TRUE(session.toggle_zoom_in_window(0, active));
    EXPECT_EQ(restore(0, other), "") << "zoomed on another pane";
    EXPECT_NE(restore(0, active), "");
}

}  // namespace
}  // namespace zenk::server

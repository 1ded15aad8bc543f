/*
 * Runs the server state against panes with real programs and checks that layout, pseudo-terminals,
 * options and pane stores change together when panes are split, killed, respawned or renamed. Each
 * test starts from the base fixture's session "work", whose window 0 has one pane of 80 by 24, and
 * calls the state directly without a client. Sizes are read back from the kernel, so a layout
 * change that never reached the terminal shows. The tests of refused operations compare copies
 * taken before the call with the state after it.
 */
#include <sys/ioctl.h>
#include <termios.h>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "zenk/core/session/session.hpp"
#include "state/server_state.hpp"
#include "state/pane_spawning.hpp"
#include "panes/pane_terminal_reaper.hpp"
#include "pane_program_fixture.hpp"
#include "session_names.hpp"

namespace zenk::server {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using proto::PaneId;

using session_names::name;

struct SpawnFixture : testing::PaneProgramFixture {
    // The pseudo-terminal size of a pane as its program sees it.
    std::pair<int, int> pty_size(std::uint32_t w, std::uint32_t p) {
        auto fd = state.pane_master_fd(name("work"), w, p);
        EXPECT_TRUE(fd) << fd.error();
        winsize size{};
        // The kernel keeps one size for both ends of a pseudo-terminal, so asking on the master
        // side gives what the program would read on its own side.
        EXPECT_EQ(::ioctl(*fd, TIOCGWINSZ, &size), 0);
        return {size.ws_col, size.ws_row};
    }

    // ASSERT_TRUE returns from the function it stands in, which is why this helper returns void; a
    // failure here doesn't stop the calling test.
    static void set_status(ServerState& s, const char* value) {
        ASSERT_TRUE(s.options.set(proto::ScopeSelector{proto::ScopeSelector::Global{}}, proto::OptionName::Status,
                                  value, proto::SetOptionMode::Replace));
    }
};

// The pane terminals have the window's size, attached or not: the status
// line takes a row of the client, which sizes the windows one row short.
TEST_F(SpawnFixture, TheStatusLineTakesARowOfTheClientNotOfTheWindow) {
    // Marks the session as attached before the terminals are resized, so that the 80 by 24 below
    // also holds for an attached session.
    state.sessions.session_mut(name("work"))->touch_attached();
    ASSERT_TRUE(state.resize_terminals(name("work")));
    EXPECT_EQ(pty_size(0, 0), std::make_pair(80, 24));
    // With the default status line, 30 client rows leave 30 - 1 = 29 for the window.
    EXPECT_EQ(window_rows_for_client(state.options, name("work"), 30), 29);
    EXPECT_EQ(window_rows_for_client(state.options, name("work"), 1), 1);  // never no row at all
    set_status(state, "2");
    EXPECT_EQ(window_rows_for_client(state.options, name("work"), 30), 29);  // one row whatever the lines
    // Without a status line the window gets all the rows of the client.
    set_status(state, "off");
    EXPECT_EQ(window_rows_for_client(state.options, name("work"), 30), 30);
}

TEST_F(SpawnFixture, SplitStartsTheNewPaneAndResizesItsNeighbour) {
    // The first flag puts the panes side by side, as the sizes below show. The last argument
    // becomes the new pane's remain-on-exit option, and the neighbour must not get it.
    auto split = state.split_window(SplitPlace{name("work"), std::nullopt}, true, false, sleeper(), true);
    ASSERT_TRUE(split) << split.error();
    EXPECT_EQ(split->pane_index, 1u);
    ASSERT_EQ(session().window().panes.size(), 2u);
    auto [left_cols, left_rows] = pty_size(0, 0);
    auto [right_cols, right_rows] = pty_size(0, 1);
    EXPECT_EQ(left_rows, 24);
    EXPECT_EQ(right_rows, 24);
    // Below 80 proves that the old pane's terminal was resized as well. The exact share isn't
    // fixed here; only the sum with the border is.
    EXPECT_LT(left_cols, 80);
    EXPECT_EQ(left_cols + right_cols + 1, 80);  // one border column between them
    EXPECT_EQ(state.options.resolve_for_pane(name("work"), 0, 1, proto::OptionName::RemainOnExit), "on");
    EXPECT_NE(state.options.resolve_for_pane(name("work"), 0, 0, proto::OptionName::RemainOnExit), "on");
}

TEST_F(SpawnFixture, FailedSplitLeavesEverythingAsItWas) {
    // A copy, since session() gives a reference that would show any change made later and make the
    // comparison below empty.
    const core::Session before = session();
    const auto options_before = state.options;
    const auto size_before = pty_size(0, 0);
    const std::uint32_t next_id = state.sessions.next_pane_id();

    PaneSpawnRequest bad = sleeper();
    // An entry without "=" is no assignment, and it is refused late: the split has already taken a
    // pane id by then, so everything else has to be undone.
    bad.environment = std::vector<std::string>{"no assignment here"};
    EXPECT_FALSE(state.split_window(SplitPlace{name("work"), std::pair{0u, 0u}}, false, false, bad, true));
    EXPECT_EQ(session().windows, before.windows);
    EXPECT_TRUE(state.options == options_before);
    EXPECT_EQ(pty_size(0, 0), size_before);
    EXPECT_EQ(state.sessions.next_pane_id(), next_id + 1);  // only the id is spent

    PaneSpawnRequest empty = sleeper();
    // An empty argument list is refused earlier than the bad environment, before an id is taken:
    // the next id is still next_id + 1 afterwards, not next_id + 2.
    empty.command = proto::ProcessCommand{proto::ProcessCommand::Argv{{}}};
    auto refused = state.split_window(SplitPlace{name("work"), std::nullopt}, false, false, empty, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "process command must not be empty");
    EXPECT_EQ(state.sessions.next_pane_id(), next_id + 1);
}

TEST_F(SpawnFixture, KillingPanesWindowsAndTheSession) {
    ASSERT_TRUE(state.split_window(SplitPlace{name("work"), std::nullopt}, true, false, sleeper(), std::nullopt));
    // The id is copied out because the pane is gone from the window when it is compared after the
    // kill.
    const PaneId second = session().window().panes.at(1).id;
    const auto lone_size = std::make_pair(80, 24);

    auto none = state.kill_pane_with_options(proto::PaneTarget{name("work"), 0, 5}, false);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "invalid target 'work:0.5': pane index does not exist in session");

    // Marks the pane that is about to be killed; the mark must go with it, or it would name a pane
    // that no longer exists.
    state.marked_pane = second;
    auto killed = state.kill_pane_with_options(proto::PaneTarget{name("work"), 0, 1}, false);
    ASSERT_TRUE(killed) << killed.error();
    EXPECT_FALSE(killed->window_removed);
    EXPECT_FALSE(killed->session_removed);
    EXPECT_EQ(killed->killed_pane_ids, std::vector<PaneId>{second});
    EXPECT_FALSE(state.marked_pane.has_value());
    EXPECT_EQ(state.pane_terminals.find(name("work"), second), nullptr);
    // The remaining pane takes over the freed columns and the border, and its pseudo-terminal is
    // back at the full size.
    EXPECT_EQ(pty_size(0, 0), lone_size);

    // With the flag set, the target is kept and the other panes are killed. A lone pane has no
    // others, so the call succeeds with an empty list.
    auto nothing = state.kill_pane_with_options(proto::PaneTarget{name("work"), 0, 0}, true);
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->killed_pane_ids.empty());

    // Read before the kill, because removing the last pane removes its window, the session and the
    // session's terminals too.
    const proto::SessionId id = session().id;
    auto last = state.kill_pane_with_options(proto::PaneTarget{name("work"), 0, 0}, false);
    ASSERT_TRUE(last) << last.error();
    EXPECT_TRUE(last->session_removed);
    EXPECT_TRUE(last->window_removed);
    EXPECT_EQ(last->removed_session_id, id);
    EXPECT_FALSE(state.sessions.contains_session(name("work")));
    EXPECT_FALSE(state.contains_session_terminals(name("work")));
}

TEST_F(SpawnFixture, AKillWhosePaneHasNoTerminalChangesNothing) {
    ASSERT_TRUE(state.split_window(SplitPlace{name("work"), std::nullopt}, false, false, sleeper(), std::nullopt));
    const PaneId second = session().window().panes.at(1).id;
    // Takes the terminal away but leaves the pane in the layout. The kill must then fail before it
    // touches the windows.
    state.pane_terminals.remove_pane(name("work"), second);
    const core::Session before = session();
    EXPECT_FALSE(state.kill_pane_with_options(proto::PaneTarget{name("work"), 0, 1}, false));
    EXPECT_EQ(session().windows, before.windows);
}

TEST_F(SpawnFixture, RespawnRefusesARunningProgramUnlessToldToKillIt) {
    const proto::PaneTarget target{name("work"), 0, 0};
    const auto old_pid = state.pane_pid_in_window(name("work"), 0, 0);
    ASSERT_TRUE(old_pid);
    auto refused = state.respawn_pane(target, false, sleeper());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "pane still active; use -k to force respawn");
    // The refusal must leave the old program running, so the process id is still the same.
    EXPECT_EQ(state.pane_pid_in_window(name("work"), 0, 0), old_pid);

    // Read before the respawn. The pane keeps its id but gets a new process and a higher
    // generation, by which late output of the old program can be told from that of the new one.
    const std::uint64_t generation = state.pane_output_generation(name("work"), session().window().panes[0].id);
    auto respawned = state.respawn_pane(target, true, sleeper());
    ASSERT_TRUE(respawned) << respawned.error();
    EXPECT_TRUE(respawned->ended_running_program);
    EXPECT_EQ(respawned->pane_id, session().window().panes[0].id);
    EXPECT_NE(state.pane_pid_in_window(name("work"), 0, 0), old_pid);
    EXPECT_GT(state.pane_output_generation(name("work"), respawned->pane_id), generation);
}

TEST_F(SpawnFixture, RenameMovesThePaneStores) {
    // A second session, needed only to occupy the name that the first rename asks for.
    ASSERT_TRUE(state.sessions.create_session_with_base_index(name("other"), {80, 24}, 0));
    EXPECT_EQ(state.rename_session(name("work"), name("other")).error().message(), "duplicate session: other");
    ASSERT_TRUE(state.rename_session(name("work"), name("moved")));
    EXPECT_TRUE(state.contains_session_terminals(name("moved")));
    EXPECT_FALSE(state.contains_session_terminals(name("work")));
    // Looks the pane up under the new name in the terminal store and in the output store, since
    // both are keyed by session name and must move together.
    EXPECT_TRUE(state.pane_master_fd(name("moved"), 0, 0));
    EXPECT_TRUE(state.transcript_handle(proto::PaneTarget{name("moved"), 0, 0}));
}

}  // namespace
}  // namespace zenk::server

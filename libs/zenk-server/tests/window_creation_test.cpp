// Creating windows at requested indexes and respawning windows: where a new
// window goes, what a failed start leaves behind, and which programs a
// respawn ends.
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "zenk/core/session/session.hpp"
#include "state/server_state.hpp"
#include "state/pane_spawning.hpp"
#include "panes/pane_terminal_reaper.hpp"
#include "pane_program_fixture.hpp"

namespace zenk::server {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using proto::WindowTarget;

struct WindowCreationTest : testing::PaneProgramFixture {
    // Folds both outcomes into one string, the new window's index or the error message, so a test
    // can compare either with a single EXPECT_EQ.
    std::string create(std::optional<std::uint32_t> index, bool insert = false,
                       const PaneSpawnRequest& spawn = sleeper()) {
        auto made = state.create_window_at_requested_index(work_name(), WindowPlacement{index, insert, {}, false}, spawn);
        return made ? std::to_string(made->window_index) : made.error().message();
    }

    // Each index is followed by a space, the last one too, so windows 0 and 1 read "0 1 ". The
    // expected strings in the table need that trailing space.
    std::string indexes() {
        std::string text;
        for (const auto& [index, window] : session().windows) text += std::to_string(index) + " ";
        return text;
    }

    // Has to return void because ASSERT_TRUE leaves the function with a plain return. A failure
    // therefore ends this helper only, and the calling test goes on.
    void set_base_index(const char* value) {
        ASSERT_TRUE(state.options.set(proto::ScopeSelector{work_name()}, proto::OptionName::BaseIndex, value,
                                      proto::SetOptionMode::Replace));
    }
};

TEST_F(WindowCreationTest, NewWindowsGoWhereAskedOrAtTheFirstFreeIndexFromBaseIndex) {
    struct Step {
        const char* base_index;  // nullptr: leave as it is
        std::optional<std::uint32_t> index;
        bool insert;
        const char* answer;
        const char* windows_after;
    };
    // The rows are not independent: each one starts from the windows and the base-index the rows
    // before it left, so reordering them changes the answers. Window 0 is there before the first
    // row. In the third row base-index 4 leaves index 3 free, and that gap is what the last row's
    // insertion closes: 2 moves to 3, 1 moves to 2, and 4 and 7 stay put.
    const Step steps[] = {
        {"1", std::nullopt, false, "1", "0 1 "},  // first free at or above base-index
        {nullptr, std::nullopt, false, "2", "0 1 2 "},
        {"+4", std::nullopt, false, "4", "0 1 2 4 "},  // a leading plus reads
        {nullptr, 1u, false, "server error: create window failed: index 1 in use", "0 1 2 4 "},
        {nullptr, 7u, false, "7", "0 1 2 4 7 "},
        {nullptr, 1u, true, "1", "0 1 2 3 4 7 "},  // 1 and 2 move up into the gap at 3
    };
    for (const Step& step : steps) {
        if (step.base_index) set_base_index(step.base_index);
        EXPECT_EQ(create(step.index, step.insert), step.answer);
        EXPECT_EQ(indexes(), step.windows_after);
    }
    // Every window runs its own program under the session.
    for (const auto& [index, window] : session().windows) {
        EXPECT_TRUE(state.pane_pid_in_window(work_name(), index, 0)) << index;
    }
}

// Link slots, automatic-name marks and window options are looked up by session and index, so an
// insertion has to move them along with the window. Otherwise they would end up describing the new
// window at the old index.
TEST_F(WindowCreationTest, InsertingMovesLinkSlotsMarksAndWindowOptionsWithTheWindows) {
    ASSERT_EQ(create(1u), "1");
    ASSERT_TRUE(state.sessions.create_session_with_base_index(*proto::SessionName::make("other"), {80, 24}, 0));
    state.attach_window_link_slot(work_name(), 1, *proto::SessionName::make("other"), 5);
    state.mark_auto_named_window(work_name(), 1);
    ASSERT_TRUE(state.options.set(proto::ScopeSelector{WindowTarget{work_name(), 1}}, proto::OptionName::MainPaneWidth,
                                  "33", proto::SetOptionMode::Replace));

    ASSERT_EQ(create(1u, true), "1");
    // The window that was at 1 is now at 2 and still counts two links, its own place and slot 5 of
    // "other". The new window at 1 counts only itself.
    EXPECT_EQ(state.window_link_count(work_name(), 2), 2u);
    EXPECT_EQ(state.window_link_count(work_name(), 1), 1u);
    EXPECT_TRUE(state.tracks_auto_named_window(work_name(), 2));
    EXPECT_EQ(state.options.resolve_for_window(work_name(), 2, proto::OptionName::MainPaneWidth),
              std::optional<std::string_view>("33"));
}

TEST_F(WindowCreationTest, AFailedStartLeavesTheSessionAsItWasButSpendsThePaneId) {
    ASSERT_EQ(create(1u), "1");
    state.mark_auto_named_window(work_name(), 1);
    // A copy taken by value, so the later comparisons are against the state before the failed
    // attempts and not against the live session.
    const core::Session before = session();
    const std::uint32_t next_id = state.sessions.next_pane_id();
    PaneSpawnRequest bad = sleeper();
    // An entry without "=" is what makes the start fail.
    bad.environment = std::vector<std::string>{"no assignment here"};

    // The first attempt names no index. The second inserts at 1, where a window already sits, so a
    // success would have moved that window to 2. The mark checks below show that it stayed at 1.
    for (std::optional<std::uint32_t> index : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{1u}}) {
        EXPECT_EQ(create(index, true, bad),
                  "server error: environment assignment must be NAME=VALUE: no assignment here");
        EXPECT_EQ(session().windows, before.windows);
        EXPECT_EQ(session().active_window, before.active_window);
        EXPECT_TRUE(state.tracks_auto_named_window(work_name(), 1));
        EXPECT_FALSE(state.tracks_auto_named_window(work_name(), 2));
    }
    // Two failed attempts spend one id each, so the counter stands two further on, and the next
    // successful window gets exactly that id.
    EXPECT_EQ(state.sessions.next_pane_id(), next_id + 2);
    EXPECT_EQ(create(std::nullopt), "2");
    EXPECT_EQ(session().window_at(2)->panes[0].id.value, next_id + 2);  // never handed out twice
}

TEST_F(WindowCreationTest, RespawnKeepsTheFirstPaneAndEndsTheOthers) {
    ASSERT_EQ(create(1u), "1");
    ASSERT_TRUE(state.split_window(SplitPlace{work_name(), std::pair{1u, 0u}}, true, false, sleeper(), std::nullopt));
    // Makes window 0 the active one, so that the later check for active window 1 shows that the
    // respawn itself selected its window.
    ASSERT_TRUE(state.select_window(WindowTarget{work_name(), 0}));
    // The ids are copied out now because the second pane is gone after the respawn, yet its id is
    // still needed to look up what it left behind.
    const auto first_id = session().window_at(1)->panes[0].id;
    const auto second_id = session().window_at(1)->panes[1].id;
    const auto first_pid = state.pane_pid_in_window(work_name(), 1, 0);
    // Without this check, the comparison after the refused respawn would also hold between two
    // missing pids.
    ASSERT_TRUE(first_pid);

    auto refused = state.respawn_window(WindowTarget{work_name(), 1}, false, sleeper());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "server error: window still active; use -k to force respawn");
    EXPECT_EQ(session().window_at(1)->panes.size(), 2u);
    EXPECT_EQ(state.pane_pid_in_window(work_name(), 1, 0), first_pid);

    // Force is on here, so the error comes from the missing index and not from a running program.
    auto missing = state.respawn_window(WindowTarget{work_name(), 9}, true, sleeper());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "invalid target 'work:9': window index does not exist in session");

    ASSERT_TRUE(state.respawn_window(WindowTarget{work_name(), 1}, true, sleeper()));
    const core::Window& window = *session().window_at(1);
    // Fatal on purpose, since the lines below read panes[0].
    ASSERT_EQ(window.panes.size(), 1u);
    EXPECT_EQ(window.panes[0].id, first_id);
    // The remaining pane has to span the whole window again, including the room the split gave to
    // the other pane.
    EXPECT_EQ(window.panes[0].width, window.width);
    EXPECT_EQ(session().active_window, 1u);
    // The pane keeps its id but not its program, so the pid must differ.
    EXPECT_NE(state.pane_pid_in_window(work_name(), 1, 0), first_pid);
    EXPECT_EQ(state.pane_terminals.find(work_name(), second_id), nullptr);
    EXPECT_EQ(state.find_transcript(work_name(), second_id), nullptr);
}

}  // namespace
}  // namespace zenk::server

// pipe-pane with real children: the pane runs `cat` on its terminal, the
// pipe's command is a shell command line.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "profile_test_support.hpp"
#include "io_runner.hpp"
#include "zenk/async/task_set.hpp"
#include "zenk/core/formats/variables.hpp"
#include "state/server_state.hpp"
#include "state/pane_outputs.hpp"
#include "panes/pane_terminal_reaper.hpp"
#include "panes/pipe_command_format.hpp"
#include "panes/process_environment.hpp"
#include "session_names.hpp"
#include "panes/pane_runtime.hpp"

namespace zenk::server {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using proto::PaneId;
using testing::TempDir;

using session_names::name;

using testing::file_text;

// Signal 0 sends nothing and only looks the process up. An ended child that nobody has waited for
// is still found, so "gone" here means reaped as well.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Gives each test a session "work" whose single pane runs `program`, wired up by hand: the
// terminal goes into the terminal store and a reader cloned from it into the output store. The
// runtime makes progress only while a test runs it, so anything that depends on output or on a
// process ending has to be waited for through run_until.
struct PipeFixture : ::testing::Test {
    TempDir dir;
    asio::io_context runtime;
    std::shared_ptr<PaneTerminalReaper> reaper = PaneTerminalReaper::create(runtime.get_executor(), {200ms, 500ms});
    // Optional so that TearDown can destroy the state while the runtime and the reaper are still
    // there to collect its programs.
    std::optional<ServerState> state{std::in_place};
    proto::SessionName work = name("work");
    proto::PaneTarget target{name("work"), 0, 0};
    PaneId pane;
    std::string program = "exec cat";
    void (*old_sigpipe)(int) = nullptr;

    void SetUp() override {
        // The server ignores SIGPIPE; so must the process hosting it here.
        old_sigpipe = std::signal(SIGPIPE, SIG_IGN);
        ASSERT_TRUE(state->sessions.create_session_with_base_index(work, {80, 24}, 0));
        pane = *state->sessions.session(work)->active_pane_id();
        TerminalProfile profile{dir.path, "/bin/sh", current_process_environment()};
        auto terminal =
            open_pane_terminal({80, 24}, profile, "sh", proto::ProcessCommand{proto::ProcessCommand::Shell{program}},
                               reaper);
        ASSERT_TRUE(terminal) << terminal.error().message();
        // Cloned before the terminal is moved into the store below; after the move the local one
        // can't be used for this.
        auto reader = clone_terminal_for_output_reader(*terminal, work, pane);
        ASSERT_TRUE(reader);
        ASSERT_TRUE(state->pane_terminals.insert_session(work, pane, std::move(*terminal)));
        ASSERT_TRUE(state->insert_pane_output(work, pane, {runtime.get_executor(), std::move(*reader), 80, 24, {}, {}, {}}));
    }

    void TearDown() override {
        // Dropping the state first lets go of the terminals and pipes. Only then can draining the
        // reaper come to an end.
        state.reset();
        bool drained = false;
        asio::co_spawn(runtime, reaper->drain(), [&](std::exception_ptr) { drained = true; });
        run_until([&] { return drained; });
        // Restored last, when the state that used the pipes is gone.
        std::signal(SIGPIPE, old_sigpipe);
    }

    // Runs the runtime until `done` holds (at most 20 s).
    bool run_until(const std::function<bool()>& done) { return testing::run_io_until(runtime, done, 20s); }

    // Text written to the master side arrives as typed input. The terminal echoes it and `cat`
    // prints it again, so a typed line shows up twice on the screen.
    void type(std::string_view text) {
        int fd = state->pane_master_fd(work, 0, 0).value();
        ASSERT_TRUE(pty::write_all(fd, text));
    }

    std::string screen() {
        return state->capture_transcript(target, CaptureOptions{}).value();
    }

    bool screen_has(std::string_view text) { return screen().find(text) != std::string::npos; }

    // In `directions` the first flag sends the command's output into the pane and the second sends
    // the pane's output to the command, as the tests below use them.
    proto::Result<proto::PaneTarget> pipe(const std::string& command, PanePipeDirections directions,
                                          bool only_if_none = false) {
        return state->pipe_pane(runtime.get_executor(), target, command, directions, only_if_none);
    }

    // The commands write their shell's `$$` and then `exec`, which keeps the process id, so the
    // number in the file is that of the running command. Waiting for the line feed keeps a
    // half-written number from being read.
    pid_t pid_in(const std::string& file) {
        pid_t pid = 0;
        EXPECT_TRUE(run_until([&] { return !file_text(file).empty() && file_text(file).back() == '\n'; }));
        std::istringstream(file_text(file)) >> pid;
        return pid;
    }
};

TEST_F(PipeFixture, PaneOutputFromTheStartOfThePipeReachesTheCommandUntilThePaneEnds) {
    type("before\n");
    // Waits for both the echo and the copy printed by `cat`. Otherwise the second "before" could
    // still come after the pipe has started and end up in its log.
    ASSERT_TRUE(run_until([&] { return screen_has("before\nbefore"); }));

    std::string log = dir.path + "/log";
    std::string pid_file = dir.path + "/pid";
    ASSERT_TRUE(pipe("echo $$ > " + pid_file + "; exec cat > " + log, {false, true}));
    EXPECT_TRUE(state->pane_pipes.contains(work, pane));
    pid_t command = pid_in(pid_file);
    type("after\n");
    // The log holds the raw terminal output, in which each line feed has become "\r\n".
    ASSERT_TRUE(run_until([&] { return file_text(log).find("after\r\nafter") != std::string::npos; }));
    EXPECT_EQ(file_text(log).find("before"), std::string::npos);

    // The pane's program ends: the command reads end of file and exits; its
    // entry stays until something replaces it.
    type("\x04");
    EXPECT_TRUE(run_until([&] { return process_gone(command); }));
    EXPECT_TRUE(state->pane_pipes.contains(work, pane));
}

TEST_F(PipeFixture, CommandOutputIsTypedIntoThePane) {
    // One line goes to standard output and one to standard error; both must appear in the pane.
    ASSERT_TRUE(pipe("echo hi; echo oops >&2", {true, false}));
    EXPECT_TRUE(run_until([&] { return screen_has("hi\r\n") || screen_has("hi\n"); }));
    EXPECT_TRUE(run_until([&] { return screen_has("oops"); }));
}

TEST_F(PipeFixture, AnEmptyCommandStopsThePipeAndOnlyIfNoneKeepsIt) {
    std::string pid_file = dir.path + "/pid";
    // `sleep` doesn't read its input, so it would outlive a closed pipe for up to 30 s. The waits
    // below are shorter, so it has to be ended when the pipe stops.
    ASSERT_TRUE(pipe("echo $$ > " + pid_file + "; exec sleep 30", {false, true}));
    pid_t command = pid_in(pid_file);

    std::string second = dir.path + "/second";
    // With only_if_none set and a pipe running, the call still succeeds but starts nothing.
    ASSERT_TRUE(pipe("touch " + second, {false, true}, true));
    // An io_context that has run out of work stays stopped until restarted, and run_for would
    // return at once. The 200 ms give a second command, had one been started, time to create its
    // file.
    runtime.restart();
    runtime.run_for(200ms);
    EXPECT_FALSE(::access(second.c_str(), F_OK) == 0) << "-o must leave the running pipe alone";
    EXPECT_FALSE(process_gone(command));

    // No command at all is the request to stop. The store's entry goes within the call; the
    // process ends once the runtime has run.
    ASSERT_TRUE(state->pipe_pane(runtime.get_executor(), target, std::nullopt, {false, true}, false));
    EXPECT_FALSE(state->pane_pipes.contains(work, pane));
    EXPECT_TRUE(run_until([&] { return process_gone(command); }));
}

TEST_F(PipeFixture, RemovingTheSessionsTerminalsStopsItsPipes) {
    std::string pid_file = dir.path + "/pid";
    ASSERT_TRUE(pipe("echo $$ > " + pid_file + "; exec sleep 30", {false, true}));
    pid_t command = pid_in(pid_file);
    // Removing the terminals must take the pipes along, or the command would go on for a pane that
    // no longer exists.
    ASSERT_TRUE(state->remove_session_terminals(work, work, std::nullopt));
    EXPECT_FALSE(state->pane_pipes.contains(work, pane));
    EXPECT_TRUE(run_until([&] { return process_gone(command); }));
}

// A pane program that never reads, its terminal raw so that input fills it.
struct FullPaneFixture : PipeFixture {
    // Set in the constructor because SetUp starts the program; the body of a test would be too
    // late.
    FullPaneFixture() { program = "stty raw -echo; echo ready; exec sleep 30"; }
};

TEST_F(FullPaneFixture, AFullPaneTerminalNeitherBlocksTheRuntimeNorHoldsTheCommandForever) {
    // "ready" is printed after stty, so once it shows, the terminal is raw and no longer echoes
    // what the pipe writes to it.
    ASSERT_TRUE(run_until([&] { return screen_has("ready"); }));
    std::string pid_file = dir.path + "/pid";
    // `yes` writes without end and the pane's program reads nothing, so the terminal's input queue
    // fills and the forwarder can't write any more.
    ASSERT_TRUE(pipe("echo $$ > " + pid_file + "; exec yes", {true, false}));
    pid_t command = pid_in(pid_file);

    // Other work of the runtime goes on while the terminal stays full.
    int ticks = 0;
    async::TaskSet ticker(runtime.get_executor(), "ticker");
    // This loop never ends by itself; it counts the turns the runtime thread gets while the
    // forwarder is stuck.
    ticker.spawn([&]() -> asio::awaitable<void> {
        asio::steady_timer timer(runtime);
        for (;;) {
            timer.expires_after(10ms);
            co_await timer.async_wait(asio::use_awaitable);
            ++ticks;
        }
    });
    runtime.restart();
    runtime.run_for(1s);
    // One second allows about 100 ticks of 10 ms. Asking for 10 leaves room for a slow machine and
    // still fails if a write blocks the thread.
    EXPECT_GE(ticks, 10) << "the runtime thread was held while the pane's terminal was full";
    EXPECT_FALSE(process_gone(command));

    // After the bound the forwarder gives up; the command loses its reader.
    EXPECT_TRUE(run_until([&] { return process_gone(command); }));
    // The ticker refers to this test's locals: it ends before they do.
    ticker.cancel_all();
    // cancel_all only asks the task to stop. The coroutine ends when the runtime runs it again, so
    // the test waits until the set is empty.
    EXPECT_TRUE(run_until([&] { return ticker.size() == 0; }));
}

TEST_F(PipeFixture, FailuresLeaveThePaneWithoutAPipe) {
    EXPECT_EQ(state->pipe_pane(runtime.get_executor(), {work, 0, 3}, "cat", {false, true}, false).error().message(),
              "invalid target 'work:0.3': pane index does not exist in session");
    auto profile = state->pane_terminals.pane_profile(work, pane, 0, 0).value();
    // A copy, so that only this spawn sees the missing shell and the pane's own profile stays as
    // it is.
    auto broken = *profile;
    broken.shell = dir.path + "/no-such-shell";
    auto spawned = ActivePanePipe::spawn(runtime.get_executor(), broken, pane_output_channel(),
                                         state->clone_pane_master_if_alive(work, 0, 0).value(), "true", {true, true});
    ASSERT_FALSE(spawned);
    EXPECT_EQ(spawned.error().message(),
              "server error: failed to spawn pipe-pane command: No such file or directory (os error 2)");
}

TEST_F(PipeFixture, PipesFollowMovedPanesAndAFailedMoveLeavesEveryPipeInPlace) {
    // Each pipe is attached to the fixture's one real pane with both directions off. The pane ids
    // used below are only keys in a separate store and need no panes behind them.
    auto start = [&] {
        return ActivePanePipe::spawn(runtime.get_executor(), *state->pane_terminals.pane_profile(work, pane, 0, 0).value(),
                                     pane_output_channel(), state->clone_pane_master_if_alive(work, 0, 0).value(),
                                     "exec sleep 30", {false, false})
            .value();
    };
    PanePipeStore store;
    auto other = name("other");
    // The store begins with panes 1 and 2 under work and pane 2 under other.
    store.insert(work, PaneId{1}, start());
    store.insert(work, PaneId{2}, start());
    store.insert(other, PaneId{2}, start());

    // Pane 1 alone could move, but other already has a pane 2. The whole move is refused, and pane
    // 1 must not have gone ahead.
    auto refused = store.move_between_sessions(work, other, {PaneId{1}, PaneId{2}});
    EXPECT_EQ(refused.error().message(), "server error: pane pipe already exists for pane id 2 in session other");
    EXPECT_TRUE(store.contains(work, PaneId{1}));
    EXPECT_TRUE(store.contains(work, PaneId{2}));
    EXPECT_TRUE(store.contains(other, PaneId{2}));

    // work keeps its own pane 2, so it cannot take other's.
    auto swap_refused = store.swap_between_sessions(work, {PaneId{1}}, other, {PaneId{2}});
    EXPECT_EQ(swap_refused.error().message(), "server error: pane pipe already exists for pane id 2 in session work");
    EXPECT_TRUE(store.contains(work, PaneId{1}));
    EXPECT_TRUE(store.contains(work, PaneId{2}));
    EXPECT_TRUE(store.contains(other, PaneId{2}));
    // Other has no pane 7, and a missing pipe is no error: pane 1 simply goes over. Now work has
    // pane 2, and other has panes 1 and 2.
    ASSERT_TRUE(store.swap_between_sessions(work, {PaneId{1}}, other, {PaneId{7}}));
    EXPECT_FALSE(store.contains(work, PaneId{1}));
    EXPECT_TRUE(store.contains(other, PaneId{1}));

    // Takes pane 1 on to third, which leaves pane 2 in other. That one is enough to refuse the
    // rename of third to other below.
    ASSERT_TRUE(store.move_between_sessions(other, name("third"), {PaneId{1}}));
    EXPECT_TRUE(store.contains(name("third"), PaneId{1}));
    EXPECT_EQ(store.rename_session(name("third"), other).error().message(),
              "server error: pane pipes already exist for session other");
    ASSERT_TRUE(store.rename_session(name("third"), name("fourth")));
    EXPECT_TRUE(store.contains(name("fourth"), PaneId{1}));
}

// Values the pane's program sets are quoted; the command runs what the user
// wrote and nothing a title or a path adds.
TEST(PipeCommandFormat, PaneControlledValuesCannotAddShellSyntax) {
    TempDir dir;
    // Covers a command separator, both forms of command substitution, mixed quotes, a line feed,
    // and an `&&` with a comment sign that would cut off the rest of the line.
    const std::vector<std::string> hostile = {
        "x; touch pwned", "$(touch pwned)", "`touch pwned`", "a'b\"c", "line\ntouch pwned", "a && touch pwned #",
    };
    for (const auto& title : hostile) {
        core::FormatValueList values({{"pane_title", title},
                                      {"pane_current_path", title},
                                      {"window_name", title},
                                      {"session_name", "plain session"}});
        // printf repeats its format for each argument, so four values that each stay one word give
        // exactly four "|". A value split into words would give more. #T stands for the title as
        // well.
        std::string command = expand_pipe_pane_command(
            "printf '%s|' #{pane_title} #T #{pane_current_path} #{window_name} > out", values);
        // Runs in the temporary directory, so a `touch` that got through would leave its file
        // where the next check looks.
        std::string script = "cd '" + dir.path + "' && " + command;
        ASSERT_EQ(std::system(script.c_str()), 0) << command;
        EXPECT_NE(::access((dir.path + "/pwned").c_str(), F_OK), 0) << "injected by: " << title;
        std::string expected_title = title;
        std::erase(expected_title, '\n');  // an escaped line feed is dropped by the shell
        std::string expected;
        // Four times the same text, because all four placeholders were given the same value.
        for (int i = 0; i < 4; ++i) expected += expected_title + "|";
        EXPECT_EQ(file_text(dir.path + "/out"), expected) << command;
    }
    core::FormatValueList values(std::vector<core::FormatValueList::Pair>{{"session_name", "a b"}});
    // The session name goes in as it stands, without quotes, unlike the title, path and window
    // name above.
    EXPECT_EQ(expand_pipe_pane_command("cat > #{session_name}", values), "cat > a b");
}

}  // namespace
}  // namespace zenk::server

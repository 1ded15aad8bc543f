/*
 * Follows single pane terminals from opening to the end of their program. Releasing or terminating
 * a terminal hands its running child to the reaper, which hangs it up, waits out a grace period
 * and kills it if needed. The reaper's work runs on the fixture's io_context, and its callback
 * records each pid with its wait status. Tests therefore check the state right after a release,
 * then drain the runtime and look at how the programs ended.
 */
#include "panes/pane_terminal.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include "profile_test_support.hpp"
#include "panes/pane_terminal_reaper.hpp"
#include "panes/process_environment.hpp"

namespace zenk::server {
namespace {

namespace asio = boost::asio;
using testing::read_until;
using testing::TempDir;
using namespace std::chrono_literals;

using testing::shell_text;

struct Ended {
    pid_t pid;
    std::optional<int> status;
};

struct PaneTerminalFixture : ::testing::Test {
    TempDir dir;
    asio::io_context runtime;
    // Shared by the reaper callback and the timer in the hang-up test, so its order shows which of
    // them ran first.
    std::vector<std::string> events;  // on the runtime thread
    std::vector<Ended> ended;

    std::shared_ptr<PaneTerminalReaper> make_reaper(TerminationTimings timings = {}) {
        return PaneTerminalReaper::create(runtime.get_executor(), timings, [this](pid_t pid, std::optional<int> status) {
            events.push_back("ended");
            ended.push_back({pid, status});
        });
    }

    // A pane running `script`, once it printed "ready".
    PaneTerminal open(const std::shared_ptr<PaneTerminalReaper>& reaper, const std::string& script) {
        TerminalProfile profile{dir.path, "/bin/sh", current_process_environment()};
        auto terminal = open_pane_terminal({80, 24}, profile, "sh", shell_text(script), reaper);
        if (!terminal) {
            ADD_FAILURE() << terminal.error().message();
            std::abort();
        }
        std::string output;
        // Waiting for "ready" ensures that the script has got past its setup, such as a trap,
        // before a test sends it a signal.
        EXPECT_TRUE(read_until(terminal->master().fd(), output, "ready"));
        return std::move(*terminal);
    }

    // Runs the runtime until every termination handed over has finished.
    void drain(const std::shared_ptr<PaneTerminalReaper>& reaper) {
        bool drained = false;
        asio::co_spawn(runtime, reaper->drain(), [&](std::exception_ptr) { drained = true; });
        runtime.run_for(10s);
        // A runtime that has run out of work stays stopped; restart lets it run again.
        runtime.restart();
        ASSERT_TRUE(drained);
    }
};

// Takes the raw wait status, not an exit code. An empty status or a normal exit gives false.
bool killed_by(const std::optional<int>& status, int signal) {
    return status && WIFSIGNALED(*status) && WTERMSIG(*status) == signal;
}

TEST_F(PaneTerminalFixture, ReleaseHangsUpAndReturnsBeforeTheProgramHasEnded) {
    // A long grace: the hang-up alone must end this program.
    auto reaper = make_reaper({5000ms, 5000ms});
    // exec replaces the shell, so the recorded pid is that of sleep itself, which has no handler
    // for the hang-up.
    std::optional<PaneTerminal> terminal = open(reaper, "echo ready; exec sleep 30");
    const pid_t pid = terminal->pid();
    terminal.reset();
    EXPECT_TRUE(ended.empty()) << "release must not wait for the program";
    EXPECT_EQ(reaper->pending(), 1u);

    drain(reaper);
    // The 5 second grace and the SIGHUP status together show that the program ended by the
    // hang-up, not by a later kill.
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].pid, pid);
    EXPECT_TRUE(killed_by(ended[0].status, SIGHUP));
}

TEST_F(PaneTerminalFixture, ProgramIgnoringHangupIsKilledWhileTheRuntimeKeepsRunning) {
    auto reaper = make_reaper();
    // An ignored signal stays ignored across exec, so sleep survives the hang-up and only SIGKILL
    // ends it.
    std::optional<PaneTerminal> terminal = open(reaper, "trap '' HUP; echo ready; exec sleep 30");
    terminal.reset();

    // The timer falls due during the grace period. Were the reaper to block the runtime thread
    // while waiting, "ended" would be recorded before "tick".
    asio::steady_timer tick(runtime, 10ms);
    tick.async_wait([this](boost::system::error_code) { events.push_back("tick"); });
    drain(reaper);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_TRUE(killed_by(ended[0].status, SIGKILL));
    EXPECT_EQ(events, (std::vector<std::string>{"tick", "ended"})) << "the grace must not hold the runtime";
}

TEST_F(PaneTerminalFixture, ObservedExitIsKeptAndReleaseSendsNothing) {
    auto reaper = make_reaper();
    std::optional<PaneTerminal> terminal = open(reaper, "echo ready; exit 3");
    std::optional<int> status;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!status && std::chrono::steady_clock::now() < deadline) {
        // The outer result tells whether polling worked; the inner optional stays empty while the
        // program runs.
        auto polled = terminal->poll_exit();
        ASSERT_TRUE(polled.has_value());
        status = *polled;
        if (!status) std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 3);
    EXPECT_EQ(terminal->exit_status(), status);

    terminal.reset();
    // Once the exit has been collected there is no child left to end, and its pid could be reused
    // by another process, so nothing goes to the reaper.
    EXPECT_EQ(reaper->pending(), 0u);
    drain(reaper);
    EXPECT_TRUE(ended.empty());
}

TEST_F(PaneTerminalFixture, RemovedBatchIsTerminatedOnceEach) {
    auto reaper = make_reaper({5000ms, 5000ms});
    PaneTerminalMap removed;
    removed.emplace(proto::PaneId{1}, open(reaper, "echo ready; exec sleep 30"));
    removed.emplace(proto::PaneId{2}, open(reaper, "echo ready; exec sleep 30"));
    // Termination starts while the map still owns the terminals. Each gives up its child here, so
    // destroying them in clear() must not queue a second termination: the count stays at 2.
    terminate_removed_terminals(removed);
    for (const auto& [id, terminal] : removed) {
        EXPECT_TRUE(terminal.terminating());
        EXPECT_EQ(terminal.child(), nullptr);
    }
    EXPECT_EQ(reaper->pending(), 2u);
    removed.clear();
    EXPECT_EQ(reaper->pending(), 2u) << "the later release sends nothing more";

    drain(reaper);
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_TRUE(killed_by(ended[0].status, SIGHUP));
    EXPECT_TRUE(killed_by(ended[1].status, SIGHUP));
}

TEST_F(PaneTerminalFixture, ReleaseOnAnotherThreadEndsTheProgramOnTheRuntime) {
    auto reaper = make_reaper({5000ms, 5000ms});
    std::optional<PaneTerminal> terminal = open(reaper, "echo ready; exec sleep 30");
    // Only the release happens on the other thread. Joining it before the drain means that the
    // hand-over is complete when the runtime starts to run.
    std::thread([&] { terminal.reset(); }).join();
    drain(reaper);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_TRUE(killed_by(ended[0].status, SIGHUP));
}

TEST_F(PaneTerminalFixture, OutputReaderCloneAndItsFailure) {
    auto reaper = make_reaper({5000ms, 5000ms});
    PaneTerminal terminal = open(reaper, "echo ready; exec sleep 30");
    auto session = *proto::SessionName::make("work");
    auto clone = clone_terminal_for_output_reader(terminal, session, proto::PaneId{5});
    ASSERT_TRUE(clone.has_value());
    // The clone has a descriptor of its own, separate from the terminal's master.
    EXPECT_NE(clone->fd(), terminal.master().fd());

    // Termination closes the master although the terminal object lives on, so a later clone fails
    // with error 9, bad file descriptor.
    terminal.terminate_with_bounded_grace();
    auto failed = clone_terminal_for_output_reader(terminal, session, proto::PaneId{5});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(),
              "server error: failed to clone pane output reader for pane id 5 in session work: "
              "child process operation failed: Bad file descriptor (os error 9)");
    drain(reaper);
}

TEST_F(PaneTerminalFixture, OpeningFailsAsTheStartFails) {
    auto reaper = make_reaper();
    TerminalProfile profile{dir.path, "/nonexistent/zenk-shell", {}};
    auto terminal = open_pane_terminal({80, 24}, profile, std::nullopt, std::nullopt, reaper);
    ASSERT_FALSE(terminal.has_value());
    EXPECT_EQ(terminal.error().kind(), proto::ZenkError::Kind::SpawnFailed);
    // No child was started, so there must be nothing for the reaper to end.
    EXPECT_EQ(reaper->pending(), 0u);
}

}  // namespace
}  // namespace zenk::server

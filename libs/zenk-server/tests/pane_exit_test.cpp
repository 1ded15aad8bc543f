// The end of a pane's program through the request handler: kept dead with
// its message, or removed with its session, and the shutdown check.
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "race/race.hpp"
#include "zenk/async/task_set.hpp"
#include "zenk/core/events/subscription_registry.hpp"
#include "zenk/core/screen/screen.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "context/async_guarded.hpp"
#include "state/server_state.hpp"
#include "state/pane_spawning.hpp"
#include "panes/pane_terminal_reaper.hpp"
#include "context/server_context.hpp"
#include "session_names.hpp"
#include "run_command.hpp"
#include "panes/pane_runtime.hpp"
#include "handling/road.hpp"
#include "commands/exit_empty.hpp"

namespace zenk::server {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

using session_names::name;

struct ExitFixture : ::testing::Test {
    asio::io_context io;
    ServerContext handler = ServerContext::with_owner_uid_and_environment(
        ::getuid(), ServerContext::Environment{{"PATH", "/usr/bin:/bin"}, {"HOME", "/tmp"}},
        core::events::SubscriptionLimits{});

    std::shared_ptr<PaneTerminalReaper> reaper = PaneTerminalReaper::create(io.get_executor(), {20ms, 200ms});

    void SetUp() override {
        // No task runs on `io` yet, so try_lock is enough. Panes get the fixture's own executor
        // and reaper, so their tasks make progress only while a test or TearDown pumps `io`.
        auto state = handler.state().try_lock();
        (*state)->spawn_runtime = std::make_shared<const PaneSpawnRuntime>(PaneSpawnRuntime{io.get_executor(), reaper});
    }

    // Ends every pane program and waits until each has been reaped.
    void TearDown() override {
        // Replacing the store drops the pane terminals. The lock ends with this statement, before
        // the loop runs tasks that may want it; the loop is bounded at 5 s so that a stuck program
        // cannot hang the test run.
        if (auto state = handler.state().try_lock()) (*state)->pane_terminals = PaneTerminalStore{};
        for (auto deadline = std::chrono::steady_clock::now() + 5s;
             reaper->pending() != 0 && std::chrono::steady_clock::now() < deadline;) {
            io.run_for(20ms);
        }
    }

    void set_global(proto::OptionName option, const char* value) {
        // try_lock does not wait, so no one, the caller included, may hold the state lock here.
        auto state = handler.state().try_lock();
        ASSERT_TRUE((*state)->options.set(proto::ScopeSelector{proto::ScopeSelector::Global{}}, option, value,
                                          proto::SetOptionMode::Replace));
    }

    // Runs `task` on the fixture's runtime (with the pane readers) until it ends.
    void run(asio::awaitable<void> task) {
        // Set by finish when the task ends, or by the failure handler when it throws, so the loop
        // stops early either way.
        bool done = false;
        async::spawn_logged(io.get_executor(), finish(std::move(task), done), "test", [&](auto, auto failure) {
            done = true;
            ADD_FAILURE() << async::describe_failure(failure);
        });
        for (auto deadline = std::chrono::steady_clock::now() + 10s; !done && std::chrono::steady_clock::now() < deadline;) {
            io.run_for(20ms);
        }
        EXPECT_TRUE(done) << "the task did not finish in time";
    }

    // The coroutine's frame owns `task`, but `done` refers to a local of run. If the task throws,
    // the second line is skipped and the failure handler sets the flag.
    static asio::awaitable<void> finish(asio::awaitable<void> task, bool& done) {
        co_await std::move(task);
        done = true;
    }

    asio::awaitable<void> new_session(std::string session, std::string command) {
        proto::NewSessionExtRequest request;
        request.session_name = name(session);
        request.detached = true;
        request.process_command = proto::ProcessCommand{proto::ProcessCommand::Shell{std::move(command)}};
        auto running = run_command(commands::new_session_ext, handler, std::move(request));
        auto response = co_await std::move(running);
        // EXPECT and not ASSERT: the ASSERT macros use a plain return, which a coroutine may not
        // contain.
        EXPECT_EQ(response.kind(), proto::ResponseKind::NewSession);
    }

    // Polls the state until `check` holds (or a deadline passes).
    template <typename Check>
    asio::awaitable<bool> eventually(Check check) {
        // 400 sleeps of 20 ms are 8 s, under the 10 s of run, so a check that fails throughout
        // normally gives false before run gives up.
        for (int i = 0; i < 400; ++i) {
            {
                // The lock is let go before the sleep: held across it, it would keep out the code
                // that has to change the state.
                auto state = co_await handler.state().lock();
                if (check(*state)) co_return true;
            }
            co_await detail::sleep_for(20ms);
        }
        co_return false;
    }
};

// Reads the last visible row, whose absolute index is history plus height minus 1: 100 + 24 - 1 =
// 123. A pane that cannot be found gives an empty string, so a poll simply goes on.
std::string bottom_line(const ServerState& state, const proto::PaneTarget& target) {
    auto transcript = state.transcript_handle(target);
    if (!transcript) return "";
    return (*transcript)->with([](PaneTranscript& pane) {
        const core::Screen& screen = pane.terminal.screen();
        auto line = screen.absolute_line_view(screen.grid().history_size() + screen.screen_size_y() - 1);
        std::string text;
        if (line) {
            for (const auto& cell : line->cells) text += cell.text;
        }
        return text;
    });
}

// The exit status stands both in the message and in the recorded metadata, and both must say 3.
// The text after the comma is not compared.
TEST_F(ExitFixture, RemainOnExitKeepsTheDeadPaneWithItsMessage) {
    set_global(proto::OptionName::RemainOnExit, "on");
    run([&]() -> asio::awaitable<void> {
        co_await new_session("kept", "printf 'some output'; exit 3");
        const proto::PaneTarget target{name("kept"), 0, 0};
        bool dead = co_await eventually(
            [&](ServerState& state) { return bottom_line(state, target).starts_with("Pane is dead (status 3, "); });
        EXPECT_TRUE(dead);
        auto state = co_await handler.state().lock();
        EXPECT_TRUE(state->sessions.contains_session(name("kept")));
        auto record = state->pane_exit_metadata(name("kept"), *state->sessions.session(name("kept"))->active_pane_id());
        EXPECT_TRUE(record && record->exit_code == 3);
    }());
}

// With "failed" a pane is not kept after exit 0, so its session goes. The session named stays
// keeps the server from being empty, and no shutdown is pending until it is killed too.
TEST_F(ExitFixture, ASuccessfulExitUnderFailedRemovesTheSessionAndAsksForShutdown) {
    set_global(proto::OptionName::RemainOnExit, "failed");
    run([&]() -> asio::awaitable<void> {
        co_await new_session("stays", "sleep 30");
        co_await new_session("goes", "exit 0");
        bool gone =
            co_await eventually([&](ServerState& state) { return !state.sessions.contains_session(name("goes")); });
        EXPECT_TRUE(gone);
        EXPECT_FALSE(handler.shutdown_pending());

        proto::KillSessionRequest kill{name("stays"), false, false};
        auto running = run_command(commands::kill_session, handler, std::move(kill));
        auto killed = co_await std::move(running);
        EXPECT_EQ(killed.kind(), proto::ResponseKind::KillSession);
        EXPECT_TRUE(handler.shutdown_pending());
    }());
}

TEST_F(ExitFixture, ShutdownCheckWantsExitEmptyExactlyOn) {
    run([&]() -> asio::awaitable<void> {
        co_await new_session("one", "sleep 30");
        EXPECT_FALSE(co_await queue_shutdown_if_server_empty(handler));  // a session is left
        {
            // The pane is killed on the state itself, not through a command, and shutdown_pending
            // stays false until the check is called with the option on. The block frees the lock,
            // which set_global needs next.
            auto state = co_await handler.state().lock();
            EXPECT_TRUE(state->kill_pane_with_options(proto::PaneTarget{name("one"), 0, 0}, false));
        }
        // The session's only pane is gone, so from here on the option alone decides the answer.
        set_global(proto::OptionName::ExitEmpty, "off");
        EXPECT_FALSE(co_await queue_shutdown_if_server_empty(handler));
        EXPECT_FALSE(handler.shutdown_pending());
        set_global(proto::OptionName::ExitEmpty, "on");
        EXPECT_TRUE(co_await queue_shutdown_if_server_empty(handler));
        EXPECT_TRUE(handler.shutdown_pending());
    }());
}

}  // namespace
}  // namespace zenk::server

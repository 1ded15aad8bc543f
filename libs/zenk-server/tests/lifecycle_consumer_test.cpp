/*
 * Follows a lifecycle event through the server: it is turned into format values, a target and the
 * hook commands to dispatch, a long-lived task runs those commands, and notification lines reach
 * control clients. The preparation tests work on a bare ServerState, while the task test runs real
 * coroutines on an io_context, where events go in through emit and come out as calls of an
 * installed runner. That test depends on order: the runner, session and hook are in place and the
 * subscription is taken before anything is emitted.
 */
#include "hooks/lifecycle_consumer.hpp"

#include <gtest/gtest.h>

#include "run_async.hpp"
#include "zenk/async/blocking_lock.hpp"
#include "zenk/async/task_set.hpp"
#include "context/async_guarded.hpp"
#include "context/wait_for_store.hpp"
#include "clients/client_registries.hpp"
#include "zenk/server/daemon_config.hpp"
#include "state/server_state.hpp"
#include "hooks/hook_execution.hpp"
#include "session_names.hpp"
#include "test_handler.hpp"
#include "hooks/lifecycle_emit.hpp"
#include "context/wait_for_store.hpp"

namespace zenk::server {
namespace {

using namespace std::chrono_literals;
namespace lc = core::lifecycle;
using testing::run_async;

using session_names::sname;

using testing::make_handler;

TEST(PrepareLifecycleEvent, ValuesOfAGoneSessionAndOfABuffer) {
    ServerState state;
    // No session was ever created in this state, so the name and the id 7 can come only from the
    // event itself. With no session to look up there is no target either.
    auto closed = prepare_lifecycle_event(state, lc::SessionClosed{sname("gone"), 7});
    EXPECT_EQ(closed.format_values, (HookFormatValues{{"hook", "session-closed"},
                                                      {"hook_session", "$7"},
                                                      {"hook_session_name", "gone"}}));
    EXPECT_EQ(closed.target, std::nullopt);

    auto buffer = prepare_lifecycle_event(state, lc::PasteBufferChanged{"buffer0"});
    EXPECT_EQ(buffer.format_values, (HookFormatValues{{"hook", "paste-buffer-changed"}}));
}

TEST(PrepareLifecycleEvent, AGonePaneFallsBackToItsSessionsCurrentPane) {
    ServerState state;
    ASSERT_TRUE(state.sessions.create_session_with_base_index(sname("work"), {80, 24}, 0));
    const auto& session = *state.sessions.session(sname("work"));
    // The session has only window 0, so window 5 cannot be resolved and the target becomes 0.0.
    // The other values still describe what is gone and are copied from the event: window id 4
    // gives @4, pane id 9 gives %9.
    auto exited = prepare_lifecycle_event(
        state, lc::PaneExited{proto::PaneTarget{sname("work"), 5, 0}, std::string("old"), 9, 4});
    EXPECT_EQ(exited.target, (proto::Target{proto::PaneTarget{sname("work"), 0, 0}}));
    EXPECT_EQ(exited.format_values,
              (HookFormatValues{{"hook", "pane-exited"},
                                {"hook_session", proto::to_string(session.id)},
                                {"hook_session_name", "work"},
                                {"hook_window", "@4"},
                                {"hook_window_name", "old"},
                                {"hook_pane", "%9"}}));
}

// Inside hook commands an event keeps its notifications but selects no hook
// command, and a one-shot hook is not used up by it.
TEST(PrepareLifecycleEvent, WithHooksDisabledNoHookIsSelected) {
    ServerState state;
    ASSERT_TRUE(state.hooks.set_with_options({proto::ScopeSelector::Global{}}, proto::HookName::PasteBufferChanged,
                                             "display-message once", proto::HookLifecycle::OneShot, {}));
    const HookFormatValues running;
    auto quiet = prepare_lifecycle_event(state, lc::PasteBufferChanged{"b"}, HookRuntime{}.executing(running));
    EXPECT_TRUE(quiet.dispatches.empty());
    EXPECT_EQ(quiet.format_values, (HookFormatValues{{"hook", "paste-buffer-changed"}}));
    // The same event outside a hook still finds the one-shot command, which proves that the quiet
    // call before it left the hook in place.
    auto fired = prepare_lifecycle_event(state, lc::PasteBufferChanged{"b"});
    EXPECT_EQ(fired.dispatches,
              (std::vector<core::HookDispatch>{{"display-message once", proto::HookLifecycle::OneShot}}));
}

// Counts a run only when it carries the lifecycle label and has hooks disabled, so a count of 1
// checks how the command was run as well as that it ran.
boost::asio::awaitable<proto::Result<void>> count_run(int* runs, core::command_parser::ParsedCommands,
                                                      HookCommandRun run) {
    if (run.label == "lifecycle" && run.hooks.hooks_disabled()) ++*runs;
    co_return proto::Result<void>{};
}

TEST(LifecycleTask, RunsTheHooksOfEachEventAndEndsOnTheNotice) {
    ServerContext handler = make_handler();
    int runs = 0;
    // The lambda is not itself a coroutine: it passes the pointer on to count_run, whose
    // parameters live in the coroutine frame, so suspended code never refers to the closure's
    // captures.
    install_hook_command_runner(handler, HookCommandRunner{[runs = &runs](ServerContext, auto commands, auto run) {
                                    return count_run(runs, std::move(commands), run);
                                }});
    {
        // The guard lives in this block alone, so the state is unlocked before the tasks start on
        // the loop.
        auto state = handler.state().try_lock();
        ASSERT_TRUE((**state).sessions.create_session_with_base_index(sname("work"), {80, 24}, 0));
        ASSERT_TRUE((**state).hooks.set_with_options({proto::ScopeSelector::Global{}},
                                                     proto::HookName::SessionRenamed, "display-message x",
                                                     proto::HookLifecycle::Persistent, {}));
    }
    auto [notice_sender, notice] = async::watch_channel<ShutdownSignal>(ShutdownSignal{});
    boost::asio::io_context io;
    bool ended = false;
    // The coroutine lambda captures nothing and takes all it needs as arguments, because the
    // closure is a temporary that is gone before the coroutine resumes. The subscription is made
    // while the arguments are evaluated, thus before the emitting task exists, and no event can be
    // missed.
    async::spawn_logged(io.get_executor(),
                        [](ServerContext h, async::BroadcastReceiver<QueuedLifecycleEvent> events,
                           ShutdownNotice n, bool* done) -> boost::asio::awaitable<void> {
                            co_await lifecycle_task(std::move(h), std::move(events), std::move(n));
                            *done = true;
                        }(handler, handler.subscribe_lifecycle_events(), notice, &ended),
                        "lifecycle");
    async::spawn_logged(io.get_executor(),
                        [](ServerContext h) -> boost::asio::awaitable<void> {
                            const auto work = *proto::SessionName::make("work");
                            core::LifecycleEvent renamed = lc::SessionRenamed{work};
                            co_await emit(h, renamed, HookRuntime{});
                            // No hook is set for this event, so it goes through the task without
                            // adding to the count.
                            core::LifecycleEvent created = lc::SessionCreated{work};
                            co_await emit(h, created, HookRuntime{});
                            const HookFormatValues none;
                            const HookRuntime in_hook = HookRuntime{}.executing(none);
                            co_await emit(h, renamed, in_hook);  // raised by a hook command: dropped
                        }(handler),
                        "emit");
    // Runs the loop until `done` holds, with a deadline.
    auto run_until = [&io](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        // Running in slices of 10 ms lets the condition be checked between them, and the deadline
        // turns a hang into a failed expectation. The restart is needed because a context that ran
        // out of work stays stopped, and run_for would then return at once.
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            io.restart();
            io.run_for(10ms);
        }
        return done();
    };
    EXPECT_TRUE(run_until([&] { return runs == 1; }));
    // The hook raised inside a hook is dropped: nothing more runs.
    io.restart();
    // A fixed wait, since run_until would return immediately on a count that is already 1 and give
    // a wrong second run no time to appear.
    io.run_for(50ms);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(ended);
    { auto dropped = std::move(notice_sender); }
    // Destroying the sender without sending a value is enough to end the task, but the task
    // notices it only when the loop runs again.
    EXPECT_TRUE(run_until([&] { return ended; }));
    EXPECT_TRUE(handler.wait_for().with([](const WaitForStore& store) { return store.shut_down; }));
}

TEST(ControlNotifications, OneLineServesAllOnlyWhenEveryClientGetsTheSame) {
    ActiveControlState registry;
    std::vector<async::Receiver<ControlServerEvent>> receivers;
    for (std::uint32_t pid : {1u, 2u}) {
        auto [tx, rx] = async::unbounded_channel<ControlServerEvent>();
        registry.register_client(pid, ActiveControl{{}, proto::ControlMode::Plain, std::nullopt, std::move(tx),
                                                    std::make_shared<std::atomic<bool>>(false), 0,
                                                    AccessMode::ReadWrite, 0});
        receivers.push_back(std::move(rx));
    }
    EXPECT_EQ(uniform_broadcast_line(registry, {{1, "%x"}, {2, "%x"}}), "%x");
    EXPECT_EQ(uniform_broadcast_line(registry, {{1, "%x"}, {2, "%y"}}), std::nullopt);
    // Two entries for two clients, but both are for client 1: comparing the counts alone would
    // wrongly send the line to client 2 as well.
    EXPECT_EQ(uniform_broadcast_line(registry, {{1, "%x"}, {1, "%x"}}), std::nullopt);
    EXPECT_EQ(uniform_broadcast_line(registry, {{1, "%x"}}), std::nullopt);

    deliver_control_notification(registry, 2, "%x");
    EXPECT_EQ(receivers[1].try_recv()->line, "%x");
    // Destroying the receiver closes the channel, so the next delivery fails and takes the client
    // out of the registry.
    receivers.pop_back();  // client 2's task is gone
    deliver_control_notification(registry, 2, "%y");
    EXPECT_EQ(registry.find(2), nullptr);
}

}  // namespace
}  // namespace zenk::server

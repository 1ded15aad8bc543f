/*
 * Tests the state that all copies of a ServerContext share, and above all how a server comes to
 * shut down. A shutdown is first marked as pending; request_shutdown_if_pending then passes it to
 * the installed handle once no output subscription and no unexpired retained output holds it back.
 * The kill-server tests go through the command itself and show that its answer comes before the
 * shutdown. The remaining tests cover weak handles, access by user and startup errors.
 */
#include "context/server_context.hpp"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "run_async.hpp"
#include "zenk/async/blocking_lock.hpp"
#include "zenk/async/task_set.hpp"
#include "context/async_guarded.hpp"
#include "zenk/server/daemon_config.hpp"
#include "state/server_state.hpp"
#include "sdk/output_subscriptions.hpp"
#include "sdk/retained_exited_outputs.hpp"
#include "zenk/server/shutdown_handle.hpp"
#include "run_command.hpp"
#include "clients/client_access.hpp"

namespace zenk::server {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::run_async;

// Each call makes an independent server owned by uid 1000, the number the access test relies on.
ServerContext handler_with_environment(std::optional<ServerContext::Environment> env = std::nullopt) {
    return ServerContext::with_owner_uid_and_environment(1000, std::move(env), SubscriptionLimits{});
}

// A subscription held by connection 7 on pane %1 of session "s".
void subscribe_somebody(const ServerContext& handler) {
    // The state is reached only inside the callback. The ASSERT there leaves just the lambda, so a
    // failed subscription marks the test as failed without stopping it.
    handler.output_subscriptions().with([](OutputSubscriptionState& state) {
        auto key = core::events::PaneOutputSubscriptionKey{*proto::SessionName::make("s"), 1};
        ASSERT_TRUE(state.registry().subscribe(7, key, core::events::MonotonicClock::now()));
    });
}

// Polls without blocking, so a test can also check that nothing has been requested yet.
bool shutdown_requested(ShutdownReceiver& receiver) { return receiver.try_recv().has_value(); }

// Works on references, so the caller's handler and answer must live as long as the coroutine runs.
asio::awaitable<void> kill_server(const ServerContext& handler, std::optional<proto::Response>& answer) {
    auto running = run_command(commands::kill_server, handler, {});
    answer = co_await std::move(running);
}

// Pane %3 of session "s", retained from `at` for `retention`.
void retain_pane_3(RetainedExitedPaneOutputs& outputs, core::events::MonotonicInstant at,
                   std::chrono::nanoseconds retention) {
    // The key is the same on every call, which lets a second call put its own time and retention
    // in place of the first.
    auto name = *proto::SessionName::make("s");
    outputs.insert(proto::PaneTarget{name, 0, 0}, RetainedPaneKey{name, proto::PaneId{3}}, pane_output_channel(), at,
                   retention);
}

// Covers the default socket path, which values copies share, the connection counter and the
// environment.
TEST(ServerContext, StartsFresh) {
    ServerContext handler = handler_with_environment(ServerContext::Environment{{"FOO", "bar"}});
    EXPECT_EQ(handler.socket_path(), "/tmp/zenk-test.sock");
    handler.set_socket_path("/run/x");
    EXPECT_EQ(handler_with_environment().socket_path(), "/tmp/zenk-test.sock");  // another server
    EXPECT_EQ(ServerContext(handler).socket_path(), "/run/x");                   // copies share

    EXPECT_EQ(handler.take_connection_id(), 1u);
    // The count goes on from 1 to 2 in a copy, so two copies cannot hand out the same id.
    EXPECT_EQ(ServerContext(handler).take_connection_id(), 2u);

    // The state sits behind a lock; nobody else holds it here, so trying once is enough.
    auto state = handler.state().try_lock();
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)->environment.resolve(std::nullopt, "FOO"), "bar");
}

// A weak handle gives access to the same server but does not keep it alive.
TEST(ServerContext, WeakHandleUpgradesOnlyWhileTheServerLives) {
    std::optional<ServerContext> handler = handler_with_environment();
    WeakServerContext weak = handler->downgrade();
    {
        // Confined to its own block: if this strong handle still existed at the reset below, the
        // server would live on and the last checks would fail.
        auto strong = weak.upgrade();
        ASSERT_TRUE(strong);
        strong->set_socket_path("/seen");
        EXPECT_EQ(handler->socket_path(), "/seen");
    }
    handler.reset();
    EXPECT_FALSE(weak.upgrade());
    EXPECT_FALSE(WeakServerContext(weak).upgrade());
}

// The peers differ only in their first number, the uid: the owner's 1000 and root's 0 get full
// access, 1001 gets none.
TEST(ServerContext, AccessIsForTheOwnerAndRoot) {
    ServerContext handler = handler_with_environment();
    EXPECT_EQ(access_mode_for_peer(handler, {1000, 42}), AccessMode::ReadWrite);
    EXPECT_EQ(access_mode_for_peer(handler, {0, 42}), AccessMode::ReadWrite);
    EXPECT_EQ(access_mode_for_peer(handler, {1001, 42}), AccessMode::Denied);
}

// Removes one obstacle after the other and asks again each time.
TEST(ServerContext, PendingShutdownWaitsForSubscriptionsAndRetainedOutput) {
    ServerContext handler = handler_with_environment();
    auto [shutdown, receiver] = ShutdownHandle::create();
    handler.install_shutdown_handle(shutdown);

    EXPECT_FALSE(handler.request_shutdown_if_pending());  // nothing pending

    // A refused attempt leaves this mark in place, so the shutdown can be tried again later.
    handler.mark_shutdown_pending();
    subscribe_somebody(handler);
    EXPECT_FALSE(handler.request_shutdown_if_pending());
    EXPECT_TRUE(handler.shutdown_pending());

    // Dropping connection 7 removes the only subscription; the output retained next for an hour
    // takes over as the obstacle.
    handler.output_subscriptions().with([](OutputSubscriptionState& state) { state.remove_connection(7); });
    const auto now = core::events::MonotonicClock::now();
    handler.retained_exited_outputs().with([&](RetainedExitedPaneOutputs& r) { retain_pane_3(r, now, 1h); });
    EXPECT_FALSE(handler.request_shutdown_if_pending());
    EXPECT_FALSE(shutdown_requested(receiver));

    // Retained two seconds ago for one second, the output ran out a second before now and no
    // longer counts.
    handler.retained_exited_outputs().with([&](RetainedExitedPaneOutputs& r) { retain_pane_3(r, now - 2s, 1s); });  // expired
    EXPECT_TRUE(handler.request_shutdown_if_pending());
    EXPECT_FALSE(handler.request_shutdown_if_pending());  // taken once
    EXPECT_TRUE(shutdown_requested(receiver));
}

TEST(ServerContext, PendingShutdownWithoutAHandleJustClearsTheFlag) {
    ServerContext handler = handler_with_environment();
    handler.mark_shutdown_pending();
    // True means that the pending mark was taken, even though there is no handle to pass it to.
    EXPECT_TRUE(handler.request_shutdown_if_pending());
    EXPECT_FALSE(handler.shutdown_pending());
}

// Output retained for an hour would hold the shutdown back, so success below shows that the
// command has dropped it.
TEST(ServerContext, KillServerClearsRetainedOutputAndAnswersAtOnce) {
    ServerContext handler = handler_with_environment();
    auto [shutdown, receiver] = ShutdownHandle::create();
    handler.install_shutdown_handle(shutdown);
    handler.retained_exited_outputs().with(
        [](RetainedExitedPaneOutputs& r) { retain_pane_3(r, core::events::MonotonicClock::now(), 1h); });

    auto answer = run_async(run_command(commands::kill_server, handler, {}));
    EXPECT_EQ(answer.kind(), proto::ResponseKind::KillServer);
    EXPECT_FALSE(shutdown_requested(receiver));  // only once the answer is written
    // Stands in for the step after the answer is written: the command only marks the shutdown, and
    // this call carries it out.
    EXPECT_TRUE(handler.request_shutdown_if_pending());
    EXPECT_TRUE(shutdown_requested(receiver));
}

// A client-library subscription nobody reads must not keep kill-server
// waiting for ever: after the drain deadline the shutdown goes ahead.
TEST(ServerContext, IdleSubscriptionHoldsKillServerOnlyUntilTheDrainDeadline) {
    ServerContext handler = handler_with_environment();
    auto [shutdown, receiver] = ShutdownHandle::create();
    handler.install_shutdown_handle(shutdown);
    // Short enough for a quick test, yet long enough to see the shutdown held back first.
    handler.set_shutdown_drain_deadline(50ms);
    subscribe_somebody(handler);

    boost::asio::io_context io;
    std::optional<proto::Response> answer;
    // Runs beside the loop below, which must keep driving the io_context for the command and its
    // deadline to advance.
    async::spawn_logged(io.get_executor(), kill_server(handler, answer), "kill-server");
    bool held_back = false;
    bool requested = false;
    // Bounds the loop, so a shutdown that never comes fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!requested && std::chrono::steady_clock::now() < deadline) {
        io.run_one_for(10ms);
        // Checks once, in the first round that sees the answer; a later round could already be
        // past the drain deadline.
        if (answer && !held_back) {
            EXPECT_FALSE(handler.request_shutdown_if_pending());  // the subscription holds it back ...
            held_back = true;
        }
        requested = receiver.try_recv().has_value();  // ... until the drain deadline
    }
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind(), proto::ResponseKind::KillServer);
    EXPECT_TRUE(requested);
    EXPECT_FALSE(handler.shutdown_pending());
}

// Taking the errors also clears them, so a second take finds nothing.
TEST(ServerContext, StartupErrorsAreHandedOverOnce) {
    ServerContext handler = handler_with_environment();
    EXPECT_EQ(run_async(handler.take_startup_config_error()), std::nullopt);

    run_async(handler.add_startup_config_error(proto::ZenkError::unknown_command("bogus")));
    EXPECT_EQ(run_async(handler.take_startup_config_error()), proto::ZenkError::unknown_command("bogus"));
    EXPECT_EQ(run_async(handler.take_startup_config_error()), std::nullopt);

    run_async(handler.add_startup_config_error(proto::ZenkError::message("a")));
    run_async(handler.add_startup_config_error(proto::ZenkError::server("b")));
    run_async(handler.add_startup_config_error(proto::ZenkError::message("c")));
    // Three errors come back as one, a line each in the order they were added. The result is of
    // kind Server, and "b" keeps its prefix inside the text.
    auto joined = run_async(handler.take_startup_config_error());
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->kind(), proto::ZenkError::Kind::Server);
    EXPECT_EQ(joined->text(), "a\nserver error: b\nc");
    EXPECT_EQ(run_async(handler.take_startup_config_error()), std::nullopt);
}

}  // namespace
}  // namespace zenk::server

/*
 * Runs the server from startup to socket cleanup. It loads the configuration, starts the lifecycle
 * task, then loops over three sources: shutdown requests, process signals and new clients, each
 * client getting its own connection task. When the loop stops, dropping the notice sender tells
 * those tasks to finish, and each wait for them is bounded by the drain deadline. The handler is
 * released and the socket cleaned up only after that.
 */
#include "zenk/server/listener.hpp"

#include <memory>
#include <random>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zenk/async/task_set.hpp"
#include "zenk/async/wake_event.hpp"
#include "zenk/server/async_guarded.hpp"
#include "zenk/server/config_load.hpp"
#include "zenk/server/connection.hpp"
#include "zenk/server/diagnostics.hpp"
#include "zenk/server/handler_state.hpp"
#include "zenk/server/lifecycle_consumer.hpp"

namespace zenk::server {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr std::chrono::milliseconds kAcceptRetryPause{25};

void report_connection_failure(std::string_view, std::exception_ptr failure) {
    diag_warn("connection task failed: " + async::describe_failure(failure));
}

// True when `work` finished before `limit`.
asio::awaitable<bool> finished_within(asio::awaitable<void> work, std::chrono::nanoseconds limit) {
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    // The || operator cancels whichever side loses, so on a timeout the wait is abandoned; the
    // tasks being waited for need their own cancellation.
    auto first = co_await (std::move(work) || timer.async_wait(asio::use_awaitable));
    co_return first.index() == 0;
}

asio::awaitable<void> pause(std::chrono::nanoseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace

asio::awaitable<ipc::IoResult<void>> serve(ipc::LocalListener listener, ServeOptions options, std::string socket_path,
                                           ShutdownHandle shutdown, ShutdownReceiver shutdown_receiver) {
    auto executor = co_await asio::this_coro::executor;

    std::optional<ipc::SocketFileIdentity> identity = options.socket_identity;
    // Without an identity from the caller, the one of the file now at the path is used; if that
    // cannot be read, cleanup is built with none.
    if (!identity) {
        if (auto read = ipc::socket_file_identity(socket_path)) {
            identity = *read;
        }
    }
    SocketCleanup cleanup(socket_path, identity, std::move(options.lock_files));

    std::optional<RequestHandler> handler =
        RequestHandler::with_owner_uid_and_subscription_limits(options.owner_uid, options.subscription_limits);
    handler->install_shutdown_handle(shutdown);
    handler->set_socket_path(socket_path);
    handler->set_shutdown_drain_deadline(options.drain_deadline);

    // Awaited before the accept loop, so no client is served until the startup configuration has
    // been processed.
    co_await load_startup_config(*handler, options.config);

    // Held in an optional so that shutdown can destroy the sender at a chosen moment, while serve
    // is still running.
    std::optional<ShutdownNoticeSender> notice(std::in_place, ShutdownSignal{});
    auto connections = std::make_unique<async::TaskSet>(executor, "connection task", report_connection_failure);
    auto lifecycle = async::spawn_joinable(
        executor, lifecycle_task(*handler, handler->subscribe_lifecycle_events(), notice->subscribe()));

    std::optional<async::Receiver<ServerSignal>> signals = std::move(options.server_signals);
    // One event shared by both channels, so the idle wait below needs a single wake source for
    // shutdown and signals.
    async::WakeEvent wake;
    shutdown_receiver.set_wake_event(wake);
    if (signals) {
        signals->set_wake_event(wake);
    }
    std::minstd_rand random(std::random_device{}());

    bool stopping = false;
    while (!stopping) {
        bool acted = false;
        // Each pass handles at most one signal or client, starting at a random source so that a
        // busy one cannot keep the others from being polled. With first = 2 the order is listener,
        // shutdown, signals.
        const unsigned first = static_cast<unsigned>(random() % 3);
        for (unsigned k = 0; k < 3 && !acted && !stopping; ++k) {
            switch ((first + k) % 3) {
                case 0: {
                    auto trigger = shutdown_receiver.try_recv();
                    // A closed channel stops the server as a request does, since no request could
                    // arrive any more; an empty one lets the pass go on.
                    stopping = trigger.has_value() || trigger.error() == async::TryRecvError::Closed;
                    break;
                }
                case 1: {
                    if (!signals) {
                        break;
                    }
                    auto signal = signals->try_recv();
                    if (!signal) {
                        if (signal.error() == async::TryRecvError::Closed) {
                            // A closed signal channel is dropped and no longer polled; the server
                            // keeps running without it.
                            signals.reset();
                        }
                        break;
                    }
                    acted = true;
                    if (*signal == ServerSignal::ChildStatus) {
                        auto state = co_await handler->state().lock();
                        state->continue_stopped_panes();
                    } else {
                        recreate_listener_after_signal(socket_path, listener, cleanup);
                    }
                    break;
                }
                default: {
                    auto accepted = listener.try_accept();
                    if (!accepted) {
                        // A failure counts as activity, so the loop polls again after the pause
                        // instead of sleeping until the listener is ready. The pause keeps a
                        // lasting accept error from spinning the loop.
                        acted = true;
                        diag_warn("client accept failed; keeping server accept loop alive: " +
                                  accepted.error().message());
                        co_await pause(kAcceptRetryPause);
                    } else if (*accepted) {
                        acted = true;
                        connections->spawn(connection_task(std::move((*accepted)->fd), (*accepted)->peer, *handler,
                                                           notice->subscribe(), shutdown));
                    }
                    break;
                }
            }
        }
        if (!stopping && !acted) {
            // Reached only when all three sources were polled and had nothing to do.
            co_await (wake.wait() || listener.wait_acceptable());
        }
    }

    diag_debug("shutdown requested");
    // Must come before the joins: the lifecycle task and the connections hold subscriptions to
    // this notice and would otherwise be waited for without having been told to stop.
    notice.reset();
    if (!co_await finished_within(connections->join(), options.drain_deadline)) {
        diag_warn("closing client connections still busy after the shutdown drain deadline");
        connections->cancel_all();
        // Cancelled tasks get a second full deadline to unwind. With the lifecycle wait below, a 5
        // s deadline can hold shutdown for about 15 s.
        if (!co_await finished_within(connections->join(), options.drain_deadline)) {
            diag_warn("client connections did not end after they were closed");
        }
    }
    {
        asio::steady_timer timer(executor, options.drain_deadline);
        auto ended = co_await (lifecycle.recv() || timer.async_wait(asio::use_awaitable));
        // Index 1 means the timer won. Otherwise an empty outer result is a task destroyed before
        // it reported, and an inner error is the exception it ended with.
        if (ended.index() == 1) {
            diag_warn("lifecycle hook task did not end after the shutdown notice");
        } else if (auto& outcome = std::get<0>(ended); !outcome) {
            diag_warn("lifecycle hook task failed: task was destroyed");
        } else if (!*outcome) {
            diag_warn("lifecycle hook task failed: " + async::describe_failure(outcome->error()));
        }
    }
    connections.reset();
    handler.reset();
    signals.reset();
    cleanup.run();
    co_return ipc::IoResult<void>{};
}

}  // namespace zenk::server

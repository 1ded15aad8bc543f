#include "queue/command_queue_executor.hpp"
#include "queue/shell_runtime.hpp"
#include "daemon/listener.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <random>

#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include "zenk/async/task_set.hpp"
#include "zenk/async/wake_event.hpp"
#include "context/async_guarded.hpp"
#include "daemon/config_load.hpp"
#include "daemon/free_heap.hpp"
#include "connection/connection.hpp"
#include "connection/user_shares.hpp"
#include "handling/error_response.hpp"
#include "zenk/proto/frame.hpp"
#include "diagnostics/diagnostics.hpp"
#include "daemon/shutdown_watchdog.hpp"
#include "context/async_guarded.hpp"
#include "state/server_state.hpp"
#include "state/pane_spawning.hpp"
#include "hooks/lifecycle_consumer.hpp"
#include "panes/pane_terminal_reaper.hpp"
#include "race/race.hpp"
#include "panes/pane_runtime.hpp"
#include "commands/pane_exit.hpp"

namespace zenk::server {

namespace asio = boost::asio;

namespace {

constexpr std::chrono::milliseconds kAcceptRetryPause{25};

struct TaskEnded {};

void report_connection_failure(std::string_view, std::exception_ptr failure) {
    diag_warn("connection task failed: " + async::describe_failure(failure));
}

void report_lifecycle_failure(std::string_view, std::exception_ptr failure) {
    diag_warn("lifecycle hook task failed: " + async::describe_failure(failure));
}

// Runs the lifecycle task and says when it has ended (a failure is reported
// on its own and closes the channel instead).
asio::awaitable<void> run_lifecycle(asio::awaitable<void> task, async::OneShotSender<TaskEnded> ended) {
    co_await std::move(task);
    (void)std::move(ended).send(TaskEnded{});
}

asio::awaitable<void> task_ended(async::OneShotReceiver<TaskEnded>& ended) { co_await ended.recv(); }

void report_startup_failure(std::string_view, std::exception_ptr failure) {
    diag_warn("start-up configuration task failed: " + async::describe_failure(failure));
}

// The start-up configuration, then the lifecycle task, then the requests
// held meanwhile. The lifecycle task subscribes only once the configuration
// has loaded: what the configuration does itself runs no hook.
asio::awaitable<void> start_up(ServerContext handler, ConfigLoadOptions config, ShutdownNotice notice,
                               async::OneShotSender<TaskEnded> lifecycle_ended) {
    // Also when the task is cancelled: a connection waiting for the start-up
    // then sees the shutdown notice.
    struct Release {
        const ServerContext& handler;
        ~Release() { handler.release_requests_held(); }
    } const release{handler};
    co_await load_startup_config(handler, std::move(config));
    auto events = handler.subscribe_lifecycle_events();
    async::spawn_logged(co_await asio::this_coro::executor,
                        run_lifecycle(lifecycle_task(handler, std::move(events), std::move(notice)),
                                      std::move(lifecycle_ended)),
                        "lifecycle hook task", report_lifecycle_failure);
}

// A connection task, then the note that what it held is free.
asio::awaitable<void> freeing_after(asio::awaitable<void> task, FreeHeapRelease& free_heap) {
    co_await std::move(task);
    free_heap.connection_ended();
}

// True when `work` finished before `limit`.
asio::awaitable<bool> finished_within(asio::awaitable<void> work, std::chrono::nanoseconds limit) {
    co_return co_await detail::first_of(std::move(work), detail::sleep_for(limit));
}

// Told why, as far as the socket takes it now, and closed without a read.
void refuse_connection(const pty::UniqueFd& stream) {
    auto frame = proto::codec::encode_frame(error_response(proto::ZenkError::server("too many connections")));
    if (frame) (void)::send(stream.get(), frame->data(), frame->size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace

asio::awaitable<ipc::IoResult<void>> serve(ipc::LocalListener listener, ServeOptions options, std::string socket_path,
                                           ShutdownHandle shutdown, ShutdownReceiver shutdown_receiver) {
    auto executor = co_await asio::this_coro::executor;

    std::optional<ipc::SocketFileIdentity> identity = options.socket_identity;
    if (!identity) {
        if (auto read = ipc::socket_file_identity(socket_path)) {
            identity = *read;
        }
    }
    SocketCleanup cleanup(socket_path, identity, std::move(options.lock_files));

    std::optional<ServerContext> handler =
        ServerContext::with_owner_uid_and_subscription_limits(options.owner_uid, options.subscription_limits);
    handler->install_shutdown_handle(shutdown);
    handler->set_socket_path(socket_path);
    handler->set_shutdown_drain_deadline(options.drain_deadline);
    queue::install_queue_hook_command_runner(*handler);
    shell::install_reaping_runtime(executor);
    // Pane programs are ended off the state lock by the reaper, which the
    // shutdown awaits once the state is released.
    auto reaper = PaneTerminalReaper::create(executor);
    {
        auto state = co_await handler->state().lock();
        state->terminal_reaper = reaper;
        state->spawn_runtime = std::make_shared<const PaneSpawnRuntime>(PaneSpawnRuntime{executor, reaper});
    }

    std::optional<ShutdownNoticeSender> notice(std::in_place, ShutdownSignal{});
    // Before the connections, which note their end to it, and so after them.
    FreeHeapRelease free_heap(executor);
    auto connections = std::make_unique<async::TaskSet>(executor, "connection task", report_connection_failure);
    auto [lifecycle_ended_tx, lifecycle_ended] = async::oneshot<TaskEnded>();
    // The configuration loads while the accept loop runs: the loop acts on a
    // shutdown (a signal, kill-server) whatever the configuration does (a
    // slow run-shell, a wait-for nobody signals, a long file), and holds the
    // connections' other requests until it has loaded.
    handler->hold_requests_until_started();
    auto startup = std::make_unique<async::TaskSet>(executor, "start-up configuration", report_startup_failure);
    startup->spawn(start_up(*handler, std::move(options.config), notice->subscribe(), std::move(lifecycle_ended_tx)));

    std::optional<async::Receiver<ServerSignal>> signals = std::move(options.server_signals);
    async::WakeEvent wake;
    shutdown_receiver.set_wake_event(wake);
    if (signals) {
        signals->set_wake_event(wake);
    }
    std::minstd_rand random(std::random_device{}());

    UserShares shares;
    bool stopping = false;
    while (!stopping) {
        bool acted = false;
        const unsigned first = static_cast<unsigned>(random() % 3);
        for (unsigned k = 0; k < 3 && !acted && !stopping; ++k) {
            switch ((first + k) % 3) {
                case 0: {
                    auto trigger = shutdown_receiver.try_recv();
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
                            signals.reset();
                        }
                        break;
                    }
                    acted = true;
                    if (*signal == ServerSignal::ChildStatus) {
                        {
                            auto state = co_await handler->state().lock();
                            state->continue_stopped_panes();
                        }
                        co_await retry_pending_pane_exits(*handler);
                    } else {
                        recreate_listener_after_signal(socket_path, listener, cleanup);
                    }
                    break;
                }
                default: {
                    auto accepted = listener.try_accept();
                    if (!accepted) {
                        acted = true;
                        diag_warn("client accept failed; keeping server accept loop alive: " +
                                  accepted.error().message());
                        co_await detail::sleep_for(kAcceptRetryPause);
                    } else if (*accepted) {
                        acted = true;
                        auto slot = shares.take((*accepted)->peer.uid);
                        if (!slot) {
                            refuse_connection((*accepted)->fd);
                            break;
                        }
                        connections->spawn(freeing_after(connection_task(std::move((*accepted)->fd),
                                                                         (*accepted)->peer, *handler,
                                                                         notice->subscribe(), shutdown,
                                                                         std::move(slot)),
                                                         free_heap));
                    }
                    break;
                }
            }
        }
        if (!stopping && !acted) {
            co_await detail::first_of(wake.wait(), listener.wait_acceptable());
        }
    }

    diag_debug("shutdown requested");
    // No connection is taken from here on: the socket file goes, then the
    // listening socket, so that a client finds the server gone at once (and
    // may start another one in its place) instead of waiting in the backlog
    // for the drain below. The file goes first, while nobody else can have
    // bound there: removed at the end, the file of a server started during
    // the drain could carry the inode number ours had (a file system reuses
    // a freed one at once), pass for ours and be taken from that server.
    cleanup.remove_socket();
    { const ipc::LocalListener closing = std::move(listener); }
    // Every wait below has its deadline; the watchdog bounds the whole, so
    // that a wait that is never woken cannot keep the server running.
    const ShutdownWatchdog watchdog(shutdown_bound(options.drain_deadline));
    notice.reset();
    // Shell children of if-shell and run-shell end with the server.
    co_await shell::end_all_shell_children();
    startup->cancel_all();
    if (!co_await finished_within(startup->join(), options.drain_deadline)) {
        diag_warn("start-up configuration did not end after it was cancelled");
    }
    if (!co_await finished_within(connections->join(), options.drain_deadline)) {
        diag_warn("closing client connections still busy after the shutdown drain deadline");
        connections->cancel_all();
        if (!co_await finished_within(connections->join(), options.drain_deadline)) {
            diag_warn("client connections did not end after they were closed");
        }
    }
    if (!co_await finished_within(task_ended(lifecycle_ended), options.drain_deadline)) {
        diag_warn("lifecycle hook task did not end after the shutdown notice");
    }
    connections.reset();
    startup.reset();
    handler.reset();
    // Releasing the state hung up every pane program; wait until each has
    // been ended before the socket goes.
    co_await reaper->drain();
    shell::uninstall_reaping_runtime();
    signals.reset();
    cleanup.run();
    co_return ipc::IoResult<void>{};
}

}  // namespace zenk::server

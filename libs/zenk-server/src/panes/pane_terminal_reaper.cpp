/*
 * Runs the waiting half of a pane's termination as a coroutine on the server's runtime. A
 * handed-over child is counted first and then posted to the runtime, where the coroutine waits out
 * the grace, sends a kill if the child is still running, waits once more, drops the master and
 * reports to the observer. The counter and the notifier live in one shared state that each
 * coroutine co-owns, so a termination in progress outlives the reaper that started it. Draining
 * sleeps on that notifier until the counter is back at zero.
 */
#include "panes/pane_terminal_reaper.hpp"

#include <atomic>
#include <exception>
#include <tuple>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zenk/async/child_wait.hpp"
#include "zenk/async/notify.hpp"
#include "zenk/async/task_set.hpp"

namespace zenk::server {

namespace asio = boost::asio;

// The counter is atomic because handovers may come from background threads while the runtime is
// finishing other terminations.
struct PaneTerminalReaper::State {
    asio::any_io_executor runtime;
    TerminationTimings timings;
    Observer observer;
    std::atomic<std::size_t> pending{0};
    async::Notify idle;  // after each finished termination
};

namespace {

// What a bounded wait for a child's exit found.
struct ExitWait {
    bool ended = false;              // exited, or can no longer be waited for
    std::optional<int> wait_status;  // when it exited
};

// Races the child's exit against a timer on the same executor; whichever finishes first cancels
// the other.
asio::awaitable<ExitWait> wait_for_exit_within(pid_t pid, std::chrono::milliseconds bound) {
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, bound);
    // Both results are looked at, whichever came first: a child reaped just
    // as the timer fired has still been reaped.
    auto [order, wait_failure, wait_result, timer_error] =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(executor, async::wait_for_child(pid), asio::deferred), timer.async_wait(asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    (void)order;
    (void)timer_error;
    if (wait_failure) co_return ExitWait{};  // cancelled by the timer: still running
    // A failed wait counts as ended without a status, so the caller sends no kill and does not
    // wait again.
    if (!wait_result) co_return ExitWait{true, std::nullopt};
    co_return ExitWait{true, *wait_result};
}

void signal_process_tree(const pty::PtyChild& child, pty::PtySignal signal) {
    (void)child.kill(signal);
    (void)child.kill_session_leader(signal);
}

asio::awaitable<void> terminate(std::shared_ptr<PaneTerminalReaper::State> state, pty::PtyChild child,
                                pty::PtyMaster master) {
    // A destructor does the bookkeeping so that it also runs when an exception leaves the
    // coroutine. The count drops before the notification because a woken drain reads it again.
    struct Finish {
        PaneTerminalReaper::State& state;
        ~Finish() {
            state.pending.fetch_sub(1);
            state.idle.notify_all();
        }
    } finish{*state};

    ExitWait exit = co_await wait_for_exit_within(child.pid(), state->timings.hangup_grace);
    if (!exit.ended) {
        signal_process_tree(child, pty::PtySignal::Kill);
        exit = co_await wait_for_exit_within(child.pid(), state->timings.kill_wait);
    }
    master = pty::PtyMaster();
    // The observer runs while the termination still counts as pending, so drain completes only
    // after the observer has returned.
    if (state->observer) state->observer(child.pid(), exit.wait_status);
}

}  // namespace

std::shared_ptr<PaneTerminalReaper> PaneTerminalReaper::create(asio::any_io_executor runtime,
                                                               TerminationTimings timings, Observer observer) {
    auto state = std::make_shared<State>(std::move(runtime), timings, std::move(observer));
    return std::shared_ptr<PaneTerminalReaper>(new PaneTerminalReaper(std::move(state)));
}

std::shared_ptr<PaneTerminalReaper> PaneTerminalReaper::create(asio::io_context& runtime, TerminationTimings timings,
                                                               Observer observer) {
    return create(runtime.get_executor(), timings, std::move(observer));
}

PaneTerminalReaper::PaneTerminalReaper(std::shared_ptr<State> state) : state_(std::move(state)) {}

PaneTerminalReaper::~PaneTerminalReaper() = default;

void PaneTerminalReaper::finish_termination(pty::PtyChild child, pty::PtyMaster master) {
    // Counted before posting, so a drain that starts before the posted handler runs already sees
    // this termination.
    state_->pending.fetch_add(1);
    // Posted first, so that a call from a background thread never starts the
    // coroutine on that thread.
    asio::post(state_->runtime, [state = state_, child, master = std::move(master)]() mutable {
        async::spawn_logged(state->runtime, terminate(state, child, std::move(master)), "pane termination");
    });
}

std::size_t PaneTerminalReaper::pending() const { return state_->pending.load(); }

asio::awaitable<void> PaneTerminalReaper::drain() {
    for (;;) {
        // The ticket is taken before the count is read, so that a termination finishing between
        // the read and the wait is not missed.
        auto ticket = state_->idle.prepare();
        if (state_->pending.load() == 0) co_return;
        co_await state_->idle.wait(ticket);
    }
}

}  // namespace zenk::server

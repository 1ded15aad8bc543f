// TaskSet: owns spawned coroutines, reports their failures, cancels and joins them.
//
// The accept loop keeps its connection tasks here: each finished task leaves
// the set by itself, an exception escaping a task is handed to the set's
// reporter with the set's label (never swallowed), and shutdown cancels the
// remaining tasks and waits for them with `join`. A task ended by the set's
// own cancellation (it threw operation_aborted after `cancel_all`) is not a
// failure and is not reported.
//
// A task that can never finish (its coroutine was destroyed without
// completing: an operation dropped its handler, its runtime ended) counts as
// finished, so `join` does not wait for it; it is not reported.
//
// `spawn_logged` is the single-task form for a task nobody joins, and
// `spawn_joinable` the form whose outcome (value or exception) is awaited.
// Never `co_spawn` with `detached`: it drops the exception of a failed task.
// Every task started here has a cancellation slot of its own and, with lock
// checks on, an identity that no other task is ever given, which the checks
// know it by; a task that joins others while holding a lock they wait for is
// reported (lock_order.hpp). Such a task runs on an executor that tells the
// checks which task a thread runs (`task_executor`): `co_await
// this_coro::executor` inside it gives that executor (the branches of an
// awaitable operator run on it too, as the task), and tasks started on it
// here run on executors of their own.
//
// Thread-safety: a TaskSet lives on one executor; call its members from that
// executor only (a strand for multi-threaded contexts). Destroying the set
// cancels the tasks still running; they finish on their own.
#pragma once

#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>

#include "zenk/async/detail/lock_graph.hpp"
#include "zenk/async/notify.hpp"
#include "zenk/async/oneshot.hpp"

namespace zenk::async {

// Receives the label of a task (or task set) and the exception that escaped it.
using TaskFailureReporter = std::function<void(std::string_view label, std::exception_ptr failure)>;

// The text of a task failure: the exception's message, or "unknown exception".
std::string describe_failure(std::exception_ptr failure);

// Default reporter: writes "{label} failed: {message}" to stderr.
void report_failure_to_stderr(std::string_view label, std::exception_ptr failure);

namespace detail {

// With lock checks on, a fresh identity for a task about to start; null otherwise.
std::shared_ptr<TaskIdentity> new_task_identity();

// The executor a task with `identity` runs on: with lock checks on, one that
// marks the thread as running that task around each of its functions (see
// running_task), so that synchronous locks taken by the task are checked
// against the task's. `executor` itself when `identity` is null.
boost::asio::any_io_executor task_executor(const boost::asio::any_io_executor& executor,
                                           std::shared_ptr<const TaskIdentity> identity);

// Runs `task` (whose identity is `identity`) as a member of `target` (a
// task set, a joinable task; none when null), so that the lock checks know
// whom a join waits for.
template <typename T>
boost::asio::awaitable<T> run_as_member(std::shared_ptr<const void> target, std::shared_ptr<TaskIdentity> identity,
                                        boost::asio::awaitable<T> task) {
    ScopedRecord membership;
    if (identity && target) {
        membership = ScopedRecord(record_member(target.get(), LockOwner::task(*identity)));
    }
    co_return co_await std::move(task);
}

// Binds `handler` (the completion of a task nobody cancels) to a
// cancellation slot of its own, which gives the task an identity; the signal
// is released once the coroutine has unwound.
template <typename Handler>
auto with_own_slot(boost::asio::any_io_executor executor, Handler handler) {
    auto signal = std::make_shared<boost::asio::cancellation_signal>();
    auto slot = signal->slot();
    return boost::asio::bind_cancellation_slot(
        slot, [signal = std::move(signal), executor = std::move(executor), handler = std::move(handler)](
                  auto&&... args) mutable {
            std::move(handler)(std::forward<decltype(args)>(args)...);
            boost::asio::post(executor, [signal = std::move(signal)] {});
        });
}

}  // namespace detail

class TaskSet {
public:
    TaskSet(boost::asio::any_io_executor executor, std::string label,
            TaskFailureReporter reporter = report_failure_to_stderr);
    ~TaskSet();
    TaskSet(const TaskSet&) = delete;
    TaskSet& operator=(const TaskSet&) = delete;

    // Starts `task` on the set's executor.
    void spawn(boost::asio::awaitable<void> task);

    // Starts `make()` on the set's executor, keeping the callable (a lambda
    // and its captures) alive until the coroutine has finished; prefer this
    // over `spawn(lambda())`, whose closure dies before the coroutine runs.
    // A `std::move_only_function`, not a template: the coroutine that runs
    // it is compiled once, not once per caller's lambda.
    void spawn(std::move_only_function<boost::asio::awaitable<void>()> make);

    // Tasks spawned and not yet finished.
    std::size_t size() const;
    bool empty() const { return size() == 0; }

    // Requests cancellation of every running task; returns at once.
    void cancel_all(boost::asio::cancellation_type_t type = boost::asio::cancellation_type::terminal);

    // Waits until every task has finished, including tasks spawned meanwhile.
    // With lock checks on, joining tasks that wait for a lock the joining
    // task holds is reported.
    boost::asio::awaitable<void> join();

    // cancel_all, then join.
    boost::asio::awaitable<void> shutdown();

private:
    struct Task {
        boost::asio::cancellation_signal cancel;
        bool cancel_requested = false;
        bool done = false;
    };
    struct State {
        std::string label;
        TaskFailureReporter reporter;
        // Entries leave the list only after their coroutine has unwound
        // (the signal must outlive the task's cancellation state).
        std::list<Task> tasks;
        std::size_t running = 0;
        Notify finished;
    };
    // Completion handler of one task: reports, then forgets the entry. A
    // handler destroyed without being called (the task can never finish, or
    // spawning it failed) counts the task as finished.
    class TaskDone {
    public:
        TaskDone(std::shared_ptr<State> state, std::list<Task>::iterator entry, boost::asio::any_io_executor executor)
            : state_(std::move(state)), entry_(entry), executor_(std::move(executor)) {}
        TaskDone(TaskDone&& other) noexcept = default;  // leaves `other` without a state
        TaskDone& operator=(TaskDone&&) = delete;
        ~TaskDone() {
            if (state_) {
                finish(nullptr, true);
            }
        }
        void operator()(std::exception_ptr failure) { finish(failure, false); }

    private:
        void finish(std::exception_ptr failure, bool dropped);
        std::shared_ptr<State> state_;
        std::list<Task>::iterator entry_;
        boost::asio::any_io_executor executor_;
    };
    boost::asio::cancellation_slot_binder<TaskDone, boost::asio::cancellation_slot> begin_task();

    boost::asio::any_io_executor executor_;
    std::shared_ptr<State> state_;
};

// Starts `task` on `executor`; an escaping exception goes to `reporter`.
void spawn_logged(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task,
                  std::string label, TaskFailureReporter reporter = report_failure_to_stderr);

// Outcome of a joinable task: its value, or the exception that ended it.
template <typename T>
using TaskOutcome = std::expected<T, std::exception_ptr>;

// Receives the outcome of a joinable task; an empty optional means the task
// was destroyed without finishing (its executor went away).
template <typename T>
class JoinHandle {
public:
    std::expected<TaskOutcome<T>, TryRecvError> try_recv() { return receiver_.try_recv(); }

    // `void(error_code, std::optional<TaskOutcome<T>>)`.
    template <typename CompletionToken>
    auto async_recv(CompletionToken&& token) {
        return receiver_.async_recv(std::forward<CompletionToken>(token));
    }
    template <typename Executor, typename CompletionToken>
    auto async_recv(const Executor& executor, CompletionToken&& token) {
        return receiver_.async_recv(executor, std::forward<CompletionToken>(token));
    }

    // Waits for the outcome. With lock checks on, waiting for a task that
    // waits for a lock the caller holds is reported.
    boost::asio::awaitable<std::optional<TaskOutcome<T>>> recv() {
        detail::ScopedRecord waiting;
        if (lock_checks_enabled) {
            auto owner = detail::LockOwner::of(co_await boost::asio::this_coro::cancellation_state);
            waiting = detail::ScopedRecord(detail::record_target_wait(owner, target_.get()));
        }
        co_return co_await receiver_.recv();
    }

    void set_wake_event(WakeEvent event) { receiver_.set_wake_event(std::move(event)); }

private:
    template <typename U>
    friend JoinHandle<U> spawn_joinable(const boost::asio::any_io_executor& executor, boost::asio::awaitable<U> task);
    JoinHandle(OneShotReceiver<TaskOutcome<T>> receiver, std::shared_ptr<const void> target)
        : receiver_(std::move(receiver)), target_(std::move(target)) {}

    OneShotReceiver<TaskOutcome<T>> receiver_;
    std::shared_ptr<const void> target_;  // the task's identity for the lock checks
};

template <typename T>
JoinHandle<T> spawn_joinable(const boost::asio::any_io_executor& executor, boost::asio::awaitable<T> task) {
    auto [tx, rx] = oneshot<TaskOutcome<T>>();
    auto target = std::make_shared<const int>(0);
    JoinHandle<T> handle(std::move(rx), target);
    auto identity = detail::new_task_identity();
    auto runs_on = detail::task_executor(executor, identity);
    auto member = detail::run_as_member(std::move(target), std::move(identity), std::move(task));
    if constexpr (std::is_void_v<T>) {
        auto done = [tx = std::move(tx)](std::exception_ptr failure) mutable {
            (void)std::move(tx).send(failure ? TaskOutcome<void>(std::unexpect, failure) : TaskOutcome<void>());
        };
        boost::asio::co_spawn(runs_on, std::move(member), detail::with_own_slot(executor, std::move(done)));
    } else {
        auto done = [tx = std::move(tx)](std::exception_ptr failure, T value) mutable {
            (void)std::move(tx).send(failure ? TaskOutcome<T>(std::unexpect, failure) : TaskOutcome<T>(std::move(value)));
        };
        boost::asio::co_spawn(runs_on, std::move(member), detail::with_own_slot(executor, std::move(done)));
    }
    return handle;
}

}  // namespace zenk::async

// TaskSet: owns spawned coroutines, reports their failures, cancels and joins them.
//
// The accept loop keeps its connection tasks here: each finished task leaves
// the set by itself, an exception escaping a task is handed to the set's
// reporter with the set's label (never swallowed), and shutdown cancels the
// remaining tasks and waits for them with `join`. A task ended by the set's
// own cancellation (it threw operation_aborted after `cancel_all`) is not a
// failure and is not reported.
//
// `spawn_logged` is the single-task form for a task nobody joins, and
// `spawn_joinable` the form whose outcome (value or exception) is awaited.
// Never `co_spawn` with `detached`: it drops the exception of a failed task.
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
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>

#include "zenk/async/notify.hpp"
#include "zenk/async/oneshot.hpp"

namespace zenk::async {

// Receives the label of a task (or task set) and the exception that escaped it.
using TaskFailureReporter = std::function<void(std::string_view label, std::exception_ptr failure)>;

// The text of a task failure: the exception's message, or "unknown exception".
std::string describe_failure(std::exception_ptr failure);

// Default reporter: writes "{label} failed: {message}" to stderr.
void report_failure_to_stderr(std::string_view label, std::exception_ptr failure);

class TaskSet {
public:
    TaskSet(boost::asio::any_io_executor executor, std::string label,
            TaskFailureReporter reporter = report_failure_to_stderr);
    ~TaskSet();
    TaskSet(const TaskSet&) = delete;
    TaskSet& operator=(const TaskSet&) = delete;

    // Starts `task` on the set's executor.
    void spawn(boost::asio::awaitable<void> task) { boost::asio::co_spawn(executor_, std::move(task), begin_task()); }

    // Starts `make()` on the set's executor, keeping the callable (a lambda
    // and its captures) alive until the coroutine has finished; prefer this
    // over `spawn(lambda())`, whose closure dies before the coroutine runs.
    template <typename Make>
        requires std::is_invocable_r_v<boost::asio::awaitable<void>, Make>
    void spawn(Make&& make) {
        boost::asio::co_spawn(executor_, std::forward<Make>(make), begin_task());
    }

    // Tasks spawned and not yet finished.
    std::size_t size() const;
    bool empty() const { return size() == 0; }

    // Requests cancellation of every running task; returns at once.
    void cancel_all(boost::asio::cancellation_type_t type = boost::asio::cancellation_type::terminal);

    // Waits until every task has finished, including tasks spawned meanwhile.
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
    static void on_task_done(const std::shared_ptr<State>& state, std::list<Task>::iterator task,
                             std::exception_ptr failure);

    // Completion handler of one task: reports, then forgets the entry.
    struct TaskDone {
        std::shared_ptr<State> state;
        std::list<Task>::iterator entry;
        boost::asio::any_io_executor executor;
        void operator()(std::exception_ptr failure) const;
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
using JoinHandle = OneShotReceiver<TaskOutcome<T>>;

template <typename T>
JoinHandle<T> spawn_joinable(const boost::asio::any_io_executor& executor, boost::asio::awaitable<T> task) {
    auto [tx, rx] = oneshot<TaskOutcome<T>>();
    if constexpr (std::is_void_v<T>) {
        boost::asio::co_spawn(executor, std::move(task), [tx = std::move(tx)](std::exception_ptr failure) mutable {
            (void)std::move(tx).send(failure ? TaskOutcome<void>(std::unexpect, failure) : TaskOutcome<void>());
        });
    } else {
        boost::asio::co_spawn(executor, std::move(task),
                              [tx = std::move(tx)](std::exception_ptr failure, T value) mutable {
                                  (void)std::move(tx).send(failure ? TaskOutcome<T>(std::unexpect, failure)
                                                                   : TaskOutcome<T>(std::move(value)));
                              });
    }
    return std::move(rx);
}

}  // namespace zenk::async

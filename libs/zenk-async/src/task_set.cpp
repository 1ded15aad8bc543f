/*
 * Runs a group of coroutines whose failures are reported, and which can be cancelled and awaited
 * together. Spawning adds an entry with its own cancellation signal and raises a running count;
 * the completion handler lowers the count, reports a failure and wakes joiners. Handler, joiners
 * and set share one state object, so tasks may finish after the set is gone. When lock checks are
 * enabled, each task also gets an identity that its executor sets around every function it runs.
 */
#include "zenk/async/task_set.hpp"

#include <atomic>
#include <cstdio>
#include <memory>
#include <utility>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include "zenk/async/detail/executor_adaptor.hpp"

namespace zenk::async {

namespace asio = boost::asio;

namespace {

// Needs a non-null exception: rethrowing a null exception_ptr is undefined. TaskDone::finish tests
// for null first.
bool is_cancellation(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const boost::system::system_error& e) {
        return e.code() == asio::error::operation_aborted;
    } catch (...) {
        return false;
    }
}

// Marks the thread as running a task around each function of the task's
// executor.
struct RunAsTask {
    std::shared_ptr<const detail::TaskIdentity> task;

    template <typename Executor, typename Function>
    void execute(const Executor& inner, Function&& f) const {
        // The closure takes its own share of the identity, which keeps it alive until the function
        // has run, even if this executor copy is gone.
        inner.execute([task = task, f = std::forward<Function>(f)]() mutable {
            detail::RunningTaskScope running(task.get());
            std::move(f)();
        });
    }
    friend bool operator==(const RunAsTask&, const RunAsTask&) = default;
};

using TaskExecutor = detail::ExecutorAdaptor<asio::any_io_executor, RunAsTask>;

}  // namespace

namespace detail {

std::shared_ptr<TaskIdentity> new_task_identity() {
    // Never given twice, unlike an address.
    static std::atomic<std::uint64_t> next_serial{1};
    // A null identity makes task_executor return the executor unwrapped, so without lock checks
    // tasks bear no marking cost.
    if (!lock_checks_enabled) {
        return nullptr;
    }
    return std::make_shared<TaskIdentity>(TaskIdentity{next_serial.fetch_add(1, std::memory_order_relaxed)});
}

asio::any_io_executor task_executor(const asio::any_io_executor& executor, std::shared_ptr<const TaskIdentity> identity) {
    if (!identity) {
        return executor;
    }
    // A task started from inside another runs as itself, not inside the
    // other's marking.
    const TaskExecutor* outer = executor.target<TaskExecutor>();
    return TaskExecutor(outer != nullptr ? outer->inner() : executor, RunAsTask{std::move(identity)});
}

}  // namespace detail

std::string describe_failure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

void report_failure_to_stderr(std::string_view label, std::exception_ptr failure) {
    std::string text = describe_failure(failure);
    std::fprintf(stderr, "%.*s failed: %s\n", static_cast<int>(label.size()), label.data(), text.c_str());
}

TaskSet::TaskSet(asio::any_io_executor executor, std::string label, TaskFailureReporter reporter)
    : executor_(std::move(executor)),
      state_(std::make_shared<State>()) {
    state_->label = std::move(label);
    state_->reporter = std::move(reporter);
}

// Requests cancellation but does not wait; await shutdown() first if the tasks use objects that
// are about to be destroyed.
TaskSet::~TaskSet() { cancel_all(); }

void TaskSet::spawn(asio::awaitable<void> task) {
    auto identity = detail::new_task_identity();
    auto runs_on = detail::task_executor(executor_, identity);
    asio::co_spawn(runs_on, detail::run_as_member(state_, std::move(identity), std::move(task)), begin_task());
}

void TaskSet::spawn(std::move_only_function<asio::awaitable<void>()> make) {
    auto identity = detail::new_task_identity();
    auto runs_on = detail::task_executor(executor_, identity);
    // The closure keeps `make` alive while its coroutine runs, so a coroutine lambda can go on
    // using its captures after it suspends.
    asio::co_spawn(
        runs_on,
        [target = std::shared_ptr<const void>(state_), identity = std::move(identity),
         make = std::move(make)]() mutable -> asio::awaitable<void> {
            // Declared outside the `if` so that the membership record lasts until the task body
            // ends.
            detail::ScopedRecord membership;
            if (identity) {
                membership = detail::ScopedRecord(detail::record_member(target.get(), detail::LockOwner::task(*identity)));
            }
            co_await make();
        },
        begin_task());
}

asio::cancellation_slot_binder<TaskSet::TaskDone, asio::cancellation_slot> TaskSet::begin_task() {
    auto entry = state_->tasks.emplace(state_->tasks.end());
    ++state_->running;
    // From here on the handler owns the count: if spawning fails, its
    // destruction gives it back.
    return asio::bind_cancellation_slot(entry->cancel.slot(), TaskDone{state_, entry, executor_});
}

void TaskSet::TaskDone::finish(std::exception_ptr failure, bool dropped) {
    // The local share keeps the state alive through the rest of this function, whatever the
    // reporter does to the set.
    std::shared_ptr<State> state = std::move(state_);
    Task& task = *entry_;
    bool cancelled_by_us = task.cancel_requested;
    task.done = true;
    --state->running;
    // An aborted operation is silent only if cancel_all asked for it; a task that fails with
    // operation_aborted by itself is still reported.
    if (!dropped && failure && !(cancelled_by_us && is_cancellation(failure)) && state->reporter) {
        state->reporter(state->label, failure);
    }
    // The count is already lowered here, so a woken joiner sees the new value.
    state->finished.notify_all();
    // This may run inside the finishing coroutine: drop the entry (and its
    // cancellation signal) once the coroutine has unwound.
    asio::post(executor_, [state, entry = entry_] { state->tasks.erase(entry); });
}

// Counts unfinished tasks; a finished one may still have an entry until its posted erase runs.
std::size_t TaskSet::size() const { return state_->running; }

void TaskSet::cancel_all(asio::cancellation_type_t type) {
    // A task may finish (and leave the list) while another one is cancelled.
    for (auto it = state_->tasks.begin(); it != state_->tasks.end();) {
        // Steps on before emitting, because the emit may lead to the current entry being erased.
        auto current = it++;
        // Each task is signalled at most once, so a second cancel_all with a stronger type does
        // not reach tasks already asked.
        if (!current->done && !current->cancel_requested) {
            current->cancel_requested = true;
            current->cancel.emit(type);
        }
    }
}

asio::awaitable<void> TaskSet::join() {
    // A local share, so that the wait can continue if the TaskSet is destroyed meanwhile.
    auto state = state_;
    if (state->running == 0) {
        co_return;
    }
    detail::ScopedRecord waiting;
    if (lock_checks_enabled) {
        auto owner = detail::LockOwner::of(co_await asio::this_coro::cancellation_state);
        waiting = detail::ScopedRecord(detail::record_target_wait(owner, state.get()));
    }
    // The ticket is taken before the count is read again: a task finishing after that check
    // advances the epoch and the wait returns at once. A wake-up with tasks left, say from 3 to 2,
    // just loops.
    while (state->running != 0) {
        auto ticket = state->finished.prepare();
        if (state->running == 0) {
            break;
        }
        co_await state->finished.wait(ticket);
    }
}

asio::awaitable<void> TaskSet::shutdown() {
    cancel_all();
    co_await join();
}

void spawn_logged(const asio::any_io_executor& executor, asio::awaitable<void> task, std::string label,
                  TaskFailureReporter reporter) {
    // The executor keeps the task's identity; nobody joins the task.
    auto runs_on = detail::task_executor(executor, detail::new_task_identity());
    // Unlike in a TaskSet, a cancellation error is reported like any other failure here; an empty
    // reporter discards them all.
    asio::co_spawn(runs_on, std::move(task),
                   detail::with_own_slot(executor, [label = std::move(label), reporter = std::move(reporter)](
                                                       std::exception_ptr failure) {
                       if (failure && reporter) {
                           reporter(label, failure);
                       }
                   }));
}

}  // namespace zenk::async

// Debug bookkeeping behind the lock checks: who holds which async mutex, who
// waits for which mutex, and who waits for which tasks or pool jobs.
//
// An owner is a task or a plain thread. A task started through this library
// (TaskSet, spawn_logged, spawn_joinable) is known by the number it was
// given when it started, which no other task is ever given: not by an
// address, which a later task may get once the first one (or its runtime)
// is gone while a record of it is still about. Its code runs on an executor
// that marks the thread as running it (`running_task`), and an asynchronous
// lock or wait is taken as the running task's when the operation carries a
// connected cancellation slot: the task's own coroutines, and the branches
// of an awaitable operator (`co_await (m.lock() || timer)`), which run on
// the task's executor inside a parallel group. A thread is known by its id.
// An owner that cannot be told apart (a coroutine spawned detached, a task
// not started through this library, a synchronous call on a thread that
// runs a runtime outside any task) is "unknown" and never checked.
//
// A target is something an owner can wait for besides a mutex: a spawned
// task, the tasks of a TaskSet, the jobs of a thread pool. Its members are the
// owners working for it. With these records a wait that closes a cycle
// (a task holding a mutex joins a child that waits for that mutex; a pool job
// waits for a mutex held by the task that awaits the pool) is reported when it
// starts, instead of hanging.
//
// Every function is a no-op returning 0 when the library is built without
// checks or the owner is unknown; record ids are never 0.
//
// Thread-safety: safe for concurrent use (one process-wide table).
#pragma once

#include <cstdint>
#include <thread>
#include <utility>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/cancellation_state.hpp>

#include "zenk/async/lock_order.hpp"

namespace boost::asio {
class execution_context;
}

namespace zenk::async::detail {

// Who a task is: the number it was given when it started.
struct TaskIdentity {
    std::uint64_t serial = 0;
};

class LockOwner {
public:
    LockOwner() = default;  // unknown

    static LockOwner task(const TaskIdentity& identity) {
        LockOwner owner;
        owner.task_ = identity.serial;
        owner.known_ = true;
        return owner;
    }

    // The task the calling thread runs, for an operation whose cancellation
    // slot is `slot`: unknown when the slot is not connected (a coroutine
    // spawned detached, a plain callback) or when the thread runs no task
    // of this library.
    static LockOwner running_task_for(const boost::asio::cancellation_slot& slot);

    // The task whose cancellation state this is:
    // `LockOwner::of(co_await boost::asio::this_coro::cancellation_state)`.
    static LockOwner of(const boost::asio::cancellation_state& state) { return running_task_for(state.slot()); }

    static LockOwner current_thread() {
        LockOwner owner;
        owner.thread_ = std::this_thread::get_id();
        owner.known_ = true;
        return owner;
    }

    // The calling thread when it runs no Asio runtime; unknown otherwise (a
    // synchronous call from some task, which cannot be named here).
    static LockOwner current_plain_thread();

    bool known() const { return known_; }

    friend bool operator==(const LockOwner& a, const LockOwner& b) {
        return a.known_ && b.known_ && a.task_ == b.task_ && a.thread_ == b.thread_;
    }

private:
    std::uint64_t task_ = 0;  // 0 for a thread
    std::thread::id thread_;
    bool known_ = false;
};

// The task a completion handler resumes. An operation of a parallel group
// (the usual lock with a deadline) completes into the group, through a slot
// of the group's; the group's own handler resumes the task and names it.
// The group's members are Asio's: where they differ, the operation's own
// slot stands for the waiter.
template <typename Handler>
LockOwner owner_of_handler(const Handler& handler) {
    if constexpr (requires { handler.state_->handler_.handler_; }) {
        return owner_of_handler(handler.state_->handler_.handler_);
    } else {
        return LockOwner::running_task_for(boost::asio::get_associated_cancellation_slot(handler));
    }
}

// The task whose code the calling thread runs right now: set around every
// function of a task's executor for the tasks this library starts (with
// checks on, they run on an executor that says so, task_set.cpp); null
// elsewhere. A synchronous lock (`with_lock`, `Guarded::with`) taken by a
// task is checked against the task's locks through it, and so is every
// asynchronous one (LockOwner::of).
const TaskIdentity* running_task();

class RunningTaskScope {
public:
    explicit RunningTaskScope(const TaskIdentity* task);
    ~RunningTaskScope();
    RunningTaskScope(const RunningTaskScope&) = delete;
    RunningTaskScope& operator=(const RunningTaskScope&) = delete;

private:
    const TaskIdentity* previous_;
};

// Reports when `owner` holds a ranked mutex of `rank` or a later rank.
void check_lock_order(const LockOwner& owner, LockRank rank);

// Reports when a holder of `lock` waits, directly or through other waits,
// for `owner`, or when `owner` holds the unranked `lock` itself (a ranked one
// is the order check's): waiting for `lock` would never end.
void check_lock_wait(const LockOwner& owner, const void* lock, LockRank rank);

std::uint64_t record_held_lock(const LockOwner& owner, const void* lock, LockRank rank);
std::uint64_t record_lock_wait(const LockOwner& owner, const void* lock, LockRank rank);

// The calling thread is about to take `lock` with lock_blocking. When it runs
// a pool job, the pool's jobs are known to take `lock` from now on.
void note_blocking_take(const void* lock, LockRank rank);

// `member` works for `target` until the record is released.
std::uint64_t record_member(const void* target, const LockOwner& member);

// `waiter` starts waiting for `target`. Reports first when a member of the
// target waits, through other waits, for a mutex `waiter` holds, or when the
// target is a pool whose jobs have taken a mutex `waiter` holds.
std::uint64_t record_target_wait(const LockOwner& waiter, const void* target);

void release_record(std::uint64_t id);

// A mutex is gone: forget what pools learned about it.
void forget_lock(const void* lock);

// The target standing for the jobs of `pool`; what its jobs learned is
// forgotten when the pool shuts down.
const void* pool_target(boost::asio::execution_context& pool);

// The calling thread runs a job of `pool` (a pool_target) until the record is
// released; a blocking lock it takes is remembered for the pool.
std::uint64_t enter_pool_job(const void* pool);

// Releases a record when it goes out of scope.
class ScopedRecord {
public:
    ScopedRecord() = default;
    explicit ScopedRecord(std::uint64_t id) : id_(id) {}
    ScopedRecord(ScopedRecord&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
    ScopedRecord& operator=(ScopedRecord&& other) noexcept {
        if (this != &other) {
            release_record(std::exchange(id_, std::exchange(other.id_, 0)));
        }
        return *this;
    }
    ~ScopedRecord() { release_record(id_); }

private:
    std::uint64_t id_ = 0;
};

}  // namespace zenk::async::detail

// Debug bookkeeping behind the lock checks: who holds which async mutex, who
// waits for which mutex, and who waits for which tasks or pool jobs.
//
// An owner is a task or a plain thread. A task is known by the slot of its
// coroutine's cancellation state, which every awaitable nested in one
// `co_spawn`ed coroutine shares; tasks spawned through this library always
// have one (TaskSet, spawn_logged, spawn_joinable). A thread is known by its
// id. An owner that cannot be told apart (a task spawned without a slot, a
// synchronous call on a thread that runs a runtime) is "unknown" and never
// checked.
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

class LockOwner {
public:
    LockOwner() = default;  // unknown

    // A task, by its cancellation slot; unknown when the slot is not connected.
    static LockOwner task(const boost::asio::cancellation_slot& slot) {
        LockOwner owner;
        if (slot.is_connected()) {
            owner.task_ = slot;
            owner.known_ = true;
        }
        return owner;
    }

    // The task whose cancellation state this is:
    // `LockOwner::of(co_await boost::asio::this_coro::cancellation_state)`.
    static LockOwner of(const boost::asio::cancellation_state& state) { return task(state.slot()); }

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
    boost::asio::cancellation_slot task_;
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
        return LockOwner::task(boost::asio::get_associated_cancellation_slot(handler));
    }
}

// Who a task is, for the code it runs between two suspensions: filled in
// once the task has started and its slot is known.
struct TaskIdentity {
    LockOwner owner;
};

// The task whose code the calling thread runs right now: set around every
// function of a task's executor for the tasks this library starts (with
// checks on, they run on an executor that says so, task_set.cpp); null
// elsewhere. A synchronous lock (`with_lock`, `Guarded::with`) taken by a
// task is checked against the task's locks through it.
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

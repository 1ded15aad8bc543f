// AsyncMutex: a FIFO mutex for tasks on any number of `io_context`s and for
// plain threads.
//
// The server state is locked by the tasks of the main runtime and by
// background threads that run a runtime of their own, so waiters of one mutex
// may live on different executors: each is resumed on its own executor.
// Ownership passes directly from the unlocking holder to the oldest waiter
// (no barging), so waiters are served strictly in the order they asked.
// A waiting `lock` that is cancelled leaves the queue; a grant that wins the
// race against the cancellation completes the lock normally, and the guard,
// if dropped unused, unlocks. A waiter whose runtime ends (its io_context
// destroyed, or stopped when the grant comes) is skipped and the mutex goes
// to the next waiter; detail/wait_list.hpp says how a background runtime
// ends its waits.
//
// A mutex may carry a `LockRank`; when lock checks are on, every form of
// taking it checks the order against the locks its taker holds, and a wait
// that can never end (its holder waits for the waiter) is reported
// (lock_order.hpp). A lock is the running task's (detail/lock_graph.hpp):
// awaited by the task itself or inside an awaitable operator it awaits, or,
// in the completion-token form, with a handler that carries a connected
// cancellation slot (inside a parallel group, a lock with a deadline, the
// slot of the group's own handler).
// A completion-token lock that the checks report completes with
// `resource_deadlock_would_occur`. Keep the held sections synchronous: take
// the lock, do the work, drop the guard before awaiting anything else.
//
// Thread-safety: safe for concurrent use. Guards and pending lock operations
// own a share of the mutex: the AsyncMutex object may go before them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/errc.hpp>

#include "zenk/async/detail/lock_graph.hpp"
#include "zenk/async/detail/wait_list.hpp"
#include "zenk/async/lock_order.hpp"

namespace zenk::async {

namespace detail {
struct MutexState;
}

class AsyncMutex {
public:
    // Ownership of the mutex; unlocks when destroyed. Move-only; may be
    // released on any thread.
    class [[nodiscard]] Guard {
    public:
        Guard() = default;
        Guard(Guard&& other) noexcept
            : state_(std::move(other.state_)), held_id_(std::exchange(other.held_id_, 0)) {}
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                unlock();
                state_ = std::move(other.state_);
                held_id_ = std::exchange(other.held_id_, 0);
            }
            return *this;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { unlock(); }

        bool owns_lock() const { return state_ != nullptr; }
        explicit operator bool() const { return owns_lock(); }
        void unlock();

    private:
        friend struct detail::MutexState;
        Guard(std::shared_ptr<detail::MutexState> state, std::uint64_t held_id)
            : state_(std::move(state)), held_id_(held_id) {}
        std::shared_ptr<detail::MutexState> state_;
        std::uint64_t held_id_ = 0;  // lock-check record of this hold
    };

    explicit AsyncMutex(LockRank rank = LockRank::Unranked);
    ~AsyncMutex();
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    LockRank rank() const;

    // Takes the mutex when it is free and nobody waits; never waits. Checked
    // as a plain thread's lock; on a thread that runs a runtime the calling
    // task is unknown and nothing is checked: tasks use try_lock_in_task.
    std::optional<Guard> try_lock();

    // try_lock for a task: checked against the locks the task holds.
    boost::asio::awaitable<std::optional<Guard>> try_lock_in_task();

    // Waits for the mutex on the calling task's executor. Throws
    // `boost::system::system_error` (operation_aborted) when cancelled.
    boost::asio::awaitable<Guard> lock();

    // Blocks the calling thread. For plain threads only (a blocking job's
    // pool thread included): never call it on a thread that runs an
    // io_context whose tasks may hold this mutex, nor while holding a
    // blocking lock.
    Guard lock_blocking();

    // Completion-token form, `void(error_code, Guard)`; the handler runs on
    // its associated executor. Honours per-operation cancellation.
    template <typename CompletionToken>
    auto async_lock(CompletionToken&& token) {
        return async_lock(detail::NoFallback{}, std::forward<CompletionToken>(token));
    }
    // `executor` serves handlers that have none of their own (a parallel group's
    // deferred operations).
    template <typename Executor, typename CompletionToken>
    auto async_lock(const Executor& executor, CompletionToken&& token);

private:
    std::shared_ptr<detail::MutexState> state_;
};

namespace detail {

// Who waits for the mutex, for the lock checks.
struct MutexWaiter {
    LockOwner owner;
    std::uint64_t wait_record = 0;  // released when the wait ends
};

using MutexWaitList = WaitList<AsyncMutex::Guard, MutexWaiter>;

struct MutexState : std::enable_shared_from_this<MutexState> {
    // `word` values. Transitions out of Contended, and into it, happen under
    // `mutex`; Free <-> Locked also happen without it (the fast paths).
    static constexpr int Free = 0;
    static constexpr int Locked = 1;     // held, nobody queued
    static constexpr int Contended = 2;  // held, waiters may be queued

    explicit MutexState(LockRank r) : rank(r) {}
    ~MutexState();

    // Takes the mutex when free, recording the hold for `owner`.
    std::optional<AsyncMutex::Guard> try_acquire(const LockOwner& owner);

    // Lock checks before taking (order) and before waiting (a wait that
    // never ends); no-ops for an unknown owner.
    void check_order(const LockOwner& owner) const { check_lock_order(owner, rank); }
    void check_wait(const LockOwner& owner) const;

    // Grants at once when free, else queues `node` (its payload names the waiter).
    void enqueue(MutexWaitList::Ptr node);
    void unlock();
    void cancel_wait(MutexWaitList::Node* node);
    // A grant its waiter cannot receive: unlock, so the next waiter gets it.
    bool take_back(AsyncMutex::Guard& guard);

    // Starts a completion-token wait for `handler`. The checks run inside
    // Asio's initiation, which an exception must not leave: a lock they
    // report completes with resource_deadlock_would_occur instead.
    template <typename Handler, typename Fallback>
    void start_wait(Handler handler, const Fallback& fallback) {
        LockOwner owner = owner_of_handler(handler);
        bool refused = false;
        try {
            check_order(owner);
            check_wait(owner);
        } catch (...) {
            refused = true;
        }
        auto node = make_async_wait<AsyncMutex::Guard, MutexWaiter>(shared_from_this(), std::move(handler), fallback);
        if (refused) {
            node->complete(node, make_error_code(boost::system::errc::resource_deadlock_would_occur), AsyncMutex::Guard{});
            return;
        }
        node->payload.owner = owner;
        enqueue(std::move(node));
    }

    // REQUIRES: the mutex is held for `waiter`, which is no longer queued.
    AsyncMutex::Guard grant(MutexWaiter& waiter);

    const LockRank rank;
    std::atomic<int> word{Free};
    std::mutex mutex;
    MutexWaitList waiters;  // GUARDED_BY(mutex); non-empty only while Contended
};

}  // namespace detail

template <typename Executor, typename CompletionToken>
auto AsyncMutex::async_lock(const Executor& executor, CompletionToken&& token) {
    detail::check_no_blocking_lock_held("async mutex lock");
    return boost::asio::async_initiate<CompletionToken, void(boost::system::error_code, Guard)>(
        [](auto handler, std::shared_ptr<detail::MutexState> state, Executor fallback) {
            state->start_wait(std::move(handler), fallback);
        },
        token, state_, executor);
}

}  // namespace zenk::async

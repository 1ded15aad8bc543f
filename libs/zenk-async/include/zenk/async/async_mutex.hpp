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
// if dropped unused, unlocks.
//
// A mutex may carry a `LockRank`; in debug builds a task that takes it while
// holding a mutex of the same or a later rank is reported (lock_order.hpp).
// Keep the held sections synchronous: take the lock, do the work, drop the
// guard before awaiting anything else.
//
// Thread-safety: safe for concurrent use. The mutex must outlive its guards
// and its pending lock operations.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>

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
            : state_(std::exchange(other.state_, nullptr)), held_id_(std::exchange(other.held_id_, 0)) {}
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                unlock();
                state_ = std::exchange(other.state_, nullptr);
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
        friend class AsyncMutex;
        friend struct detail::MutexState;
        explicit Guard(detail::MutexState* state) : state_(state) {}
        detail::MutexState* state_ = nullptr;
        std::uint64_t held_id_ = 0;  // debug record of the rank held by a task
    };

    explicit AsyncMutex(LockRank rank = LockRank::Unranked);
    ~AsyncMutex();
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    LockRank rank() const;

    // Takes the mutex when it is free and nobody waits; never waits.
    std::optional<Guard> try_lock();

    // Waits for the mutex on the calling task's executor. Throws
    // `boost::system::system_error` (operation_aborted) when cancelled.
    boost::asio::awaitable<Guard> lock();

    // Blocks the calling thread. For plain threads only: never call it on a
    // thread that runs an io_context whose tasks may hold this mutex.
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

using MutexWaitList = WaitList<AsyncMutex::Guard>;

struct MutexState {
    // `word` values. Transitions out of Contended, and into it, happen under
    // `mutex`; Free <-> Locked also happen without it (the fast paths).
    static constexpr int Free = 0;
    static constexpr int Locked = 1;     // held, nobody queued
    static constexpr int Contended = 2;  // held, waiters may be queued

    explicit MutexState(LockRank r) : rank(r) {}

    bool try_lock() {
        int expected = Free;
        return word.compare_exchange_strong(expected, Locked, std::memory_order_acquire, std::memory_order_relaxed);
    }

    // Grants at once when free, else queues `node`.
    void enqueue(MutexWaitList::Ptr node);
    void unlock();
    void cancel_wait(MutexWaitList::Node* node);

    static AsyncMutex::Guard make_guard(MutexState* state) { return AsyncMutex::Guard(state); }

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
            state->enqueue(detail::make_async_wait<Guard>(state, std::move(handler), fallback));
        },
        token, state_, executor);
}

}  // namespace zenk::async

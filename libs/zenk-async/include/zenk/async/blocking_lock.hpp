// Running short synchronous work under a blocking `std::mutex`.
//
// Small registries, pane transcripts and output rings are guarded by blocking
// mutexes that are never held across a suspension point. Taking them only
// through `with_lock` / `Guarded::with` makes that structural: the function
// runs to completion under the lock and cannot `co_await`. In debug builds
// the lock is also recorded for the current thread, so that the lock order
// among ranked blocking locks is checked and so that an asynchronous wait of
// this library started under the lock is reported (see lock_order.hpp).
//
// Thread-safety: `Guarded<T>` is safe for concurrent use; `with` is not
// reentrant (calling it again from inside the function deadlocks).
#pragma once

#include <mutex>
#include <type_traits>
#include <utility>

#include "zenk/async/lock_order.hpp"

namespace zenk::async {

namespace detail {

class BlockingLockRecord {
public:
    explicit BlockingLockRecord([[maybe_unused]] LockRank rank)
#ifndef NDEBUG
        : rank_(rank) {
        push_blocking_lock(rank_);
    }
    ~BlockingLockRecord() { pop_blocking_lock(rank_); }
#else
    {
    }
#endif
    BlockingLockRecord(const BlockingLockRecord&) = delete;
    BlockingLockRecord& operator=(const BlockingLockRecord&) = delete;

private:
#ifndef NDEBUG
    LockRank rank_;
#endif
};

}  // namespace detail

// Runs `fn()` with `mutex` held and returns its result.
template <typename F>
decltype(auto) with_lock(std::mutex& mutex, F&& fn, LockRank rank = LockRank::Unranked) {
    std::lock_guard lock(mutex);
    detail::BlockingLockRecord record(rank);
    return std::forward<F>(fn)();
}

// A value that is only reached under its own blocking mutex.
template <typename T>
class Guarded {
public:
    template <typename... Args>
    explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}

    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // Orders this lock among other ranked blocking locks (debug builds).
    Guarded& with_rank(LockRank rank) {
        rank_ = rank;
        return *this;
    }

    // Runs `fn(value)` under the lock and returns its result.
    template <typename F>
    decltype(auto) with(F&& fn) {
        std::lock_guard lock(mutex_);
        detail::BlockingLockRecord record(rank_);
        return std::forward<F>(fn)(value_);
    }

    template <typename F>
    decltype(auto) with(F&& fn) const {
        std::lock_guard lock(mutex_);
        detail::BlockingLockRecord record(rank_);
        return std::forward<F>(fn)(std::as_const(value_));
    }

private:
    mutable std::mutex mutex_;
    T value_;  // GUARDED_BY(mutex_)
    LockRank rank_ = LockRank::Unranked;
};

}  // namespace zenk::async

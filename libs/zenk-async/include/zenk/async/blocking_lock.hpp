// Running short synchronous work under a blocking `std::mutex`.
//
// Small registries, pane transcripts and output rings are guarded by blocking
// mutexes that are never held across a suspension point. Taking them only
// through `with_lock` / `Guarded::with` makes that structural: the function
// runs to completion under the lock and cannot `co_await`, and it must return
// by value: a function returning a reference (which would let guarded data
// escape past the lock) does not compile. When lock checks are on, the lock is
// also recorded for the current thread, so that the lock order among ranked
// locks is checked and an asynchronous wait of this library started under
// the lock is reported (see lock_order.hpp).
//
// Thread-safety: `Guarded<T>` is safe for concurrent use; `with` is not
// reentrant (calling it again from inside the function deadlocks).
#pragma once

#include <mutex>
#include <type_traits>
#include <utility>

#include "zenk/async/lock_order.hpp"

namespace zenk::async {

// What a locked function may return: values, never references.
template <typename R>
concept ReturnsByValue = !std::is_reference_v<R>;

namespace detail {

class BlockingLockRecord {
public:
    explicit BlockingLockRecord(LockRank rank) : rank_(rank) { push_blocking_lock(rank_); }
    ~BlockingLockRecord() { pop_blocking_lock(rank_); }
    BlockingLockRecord(const BlockingLockRecord&) = delete;
    BlockingLockRecord& operator=(const BlockingLockRecord&) = delete;

private:
    LockRank rank_;
};

}  // namespace detail

// Runs `fn()` with `mutex` held and returns its result.
template <typename F>
    requires ReturnsByValue<std::invoke_result_t<F>>
std::invoke_result_t<F> with_lock(std::mutex& mutex, F&& fn, LockRank rank = LockRank::Unranked) {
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

    // Orders this lock among other ranked locks (when checks are on).
    Guarded& with_rank(LockRank rank) {
        rank_ = rank;
        return *this;
    }

    // Runs `fn(value)` under the lock and returns its result.
    template <typename F>
        requires ReturnsByValue<std::invoke_result_t<F, T&>>
    std::invoke_result_t<F, T&> with(F&& fn) {
        std::lock_guard lock(mutex_);
        detail::BlockingLockRecord record(rank_);
        return std::forward<F>(fn)(value_);
    }

    template <typename F>
        requires ReturnsByValue<std::invoke_result_t<F, const T&>>
    std::invoke_result_t<F, const T&> with(F&& fn) const {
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

// Running short synchronous work under a blocking `std::mutex`.
//
// Small registries, pane transcripts and output rings are guarded by blocking
// mutexes that are never held across a suspension point. Taking them only
// through `with_lock` / `Guarded::with` makes that structural: the function
// runs to completion under the lock and cannot `co_await`, and it must return
// by value: a function returning a reference, a pointer or a view (which
// would let guarded data escape past the lock) does not compile. When lock
// checks are on, the lock is also recorded for the current thread, so that
// the lock order among ranked locks (and, in a task this library started,
// against the task's async locks) is checked and an asynchronous wait of this
// library started under the lock is reported (see lock_order.hpp).
//
// Thread-safety: `Guarded<T>` is safe for concurrent use; `with` is not
// reentrant (calling it again from inside the function deadlocks).
#pragma once

#include <cstddef>
#include <mutex>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "zenk/async/lock_order.hpp"

namespace zenk::async {

namespace detail {

// A reference_wrapper is the one type that unwrap_reference changes.
template <typename R>
inline constexpr bool is_view_of_other_data = !std::is_same_v<std::unwrap_reference_t<R>, R>;
template <typename Char, typename Traits>
inline constexpr bool is_view_of_other_data<std::basic_string_view<Char, Traits>> = true;
template <typename T, std::size_t Extent>
inline constexpr bool is_view_of_other_data<std::span<T, Extent>> = true;

}  // namespace detail

// What a locked function may return: values that own what they hold, never
// references, pointers or views (a reference_wrapper, a string_view, a span),
// which would reach guarded data after the lock is gone.
template <typename R>
concept ReturnsByValue = !std::is_reference_v<R> && !std::is_pointer_v<std::remove_cv_t<R>> &&
                         !detail::is_view_of_other_data<std::remove_cv_t<R>>;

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

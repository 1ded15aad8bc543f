// Running short synchronous work under a blocking `std::mutex`.
//
// Small registries, pane transcripts and output rings are guarded by blocking
// mutexes that are never held across a suspension point. Taking them only
// through `with_lock` / `Guarded::with` makes that structural: the function
// runs to completion under the lock and cannot `co_await`, and it must return
// by value: a function returning a reference, a pointer, a view, an iterator
// or a closure, or a pair, optional or container of one (which would let
// guarded data escape past the lock) does not compile. When lock
// checks are on, the lock is also recorded for the current thread, so that
// the lock order among ranked locks (and, in a task this library started,
// against the task's async locks) is checked and an asynchronous wait of this
// library started under the lock is reported (see lock_order.hpp).
//
// Thread-safety: `Guarded<T>` is safe for concurrent use; `with` is not
// reentrant (calling it again from inside the function deadlocks).
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <iterator>
#include <mutex>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "zenk/async/lock_order.hpp"

namespace zenk::async {

namespace detail {

template <typename R>
constexpr bool reaches_other_data();

// The shapes that are views of other data, and the templates that hold
// values of other types (looked into, see below).
template <typename R>
struct ShapeReachesOtherData : std::false_type {};
template <typename T>
struct ShapeReachesOtherData<std::reference_wrapper<T>> : std::true_type {};
template <typename Char, typename Traits>
struct ShapeReachesOtherData<std::basic_string_view<Char, Traits>> : std::true_type {};
template <typename T, std::size_t Extent>
struct ShapeReachesOtherData<std::span<T, Extent>> : std::true_type {};
template <typename T, std::size_t N>
struct ShapeReachesOtherData<std::array<T, N>> : std::bool_constant<reaches_other_data<T>()> {};
// Any other template over types (pair, tuple, optional, variant, expected,
// the containers, smart pointers) reaches what one of its types reaches.
template <template <typename...> class Template, typename... Types>
struct ShapeReachesOtherData<Template<Types...>> : std::bool_constant<(false || ... || reaches_other_data<Types>())> {};

// Whether a value of type R can reach data it does not own: a reference, a
// pointer, an iterator, a view, a closure with captures (which may be
// references), or a pair, optional, container ... holding one.
template <typename R>
constexpr bool reaches_other_data() {
    if constexpr (std::is_reference_v<R>) {
        return true;
    } else {
        using V = std::remove_cv_t<R>;
        if constexpr (std::is_pointer_v<V> || std::is_member_pointer_v<V> || std::input_or_output_iterator<V>) {
            return true;
        } else if constexpr (requires { &V::operator(); }) {
            // A closure without captures (a comparator, a deleter) holds nothing.
            return !std::is_empty_v<V>;
        } else {
            return ShapeReachesOtherData<V>::value;
        }
    }
}

}  // namespace detail

// What a locked function may return: values that own what they hold, never
// references, pointers, views (a reference_wrapper, a string_view, a span),
// iterators or closures with captures, nor a pair, optional, container ...
// holding one, which would reach guarded data after the lock is gone. Not
// seen through: a class of the caller's own that holds a pointer, and a
// generic lambda's captures.
template <typename R>
concept ReturnsByValue = !detail::reaches_other_data<R>();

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

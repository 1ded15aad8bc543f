#pragma once

// Guarded<T>: a value behind its own blocking mutex, reachable only through
// `with_lock`, which runs a function on the value while the mutex is held.
//
// It guards the small, short-lived structures the server shares between tasks
// and threads (each pane's output ring, the subscription, wait and snapshot
// registries). Thread-safety: safe for concurrent use. The function passed to
// `with_lock` must not suspend (no co_await inside it) and must not take
// another Guarded lock out of the server's lock order; it should only do the
// short, synchronous work the caller needs and return.

#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>

namespace zenk::core::events {

template <class T>
class Guarded {
public:
    template <class... Args>
    explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}

    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // Runs `fn(value)` under the lock and returns what it returns.
    template <class F>
    decltype(auto) with_lock(F&& fn) {
        std::lock_guard lock(mutex_);
        return std::invoke(std::forward<F>(fn), value_);
    }

    template <class F>
    decltype(auto) with_lock(F&& fn) const {
        std::lock_guard lock(mutex_);
        return std::invoke(std::forward<F>(fn), std::as_const(value_));
    }

private:
    mutable std::mutex mutex_;
    T value_;  // GUARDED_BY(mutex_)
};

}  // namespace zenk::core::events

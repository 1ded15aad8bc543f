// AsyncGuarded<T>: a value reached only through its asynchronous mutex.
//
// The server state and the client registries are locked by tasks across
// short synchronous sections; `co_await x.lock()` gives a `Locked` that
// unlocks when it goes. Take several in the lock order of their ranks
// (server state, attach registry, control registry, prompt history) and never
// await anything else while holding one.
//
// Thread-safety: safe for concurrent use; see AsyncMutex.
#pragma once

#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "zenk/async/async_mutex.hpp"

namespace zenk::server {

template <typename T>
class AsyncGuarded {
public:
    class Locked {
    public:
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }

    private:
        friend class AsyncGuarded;
        Locked(async::AsyncMutex::Guard guard, T* value) : guard_(std::move(guard)), value_(value) {}
        async::AsyncMutex::Guard guard_;
        T* value_;
    };

    template <typename... Args>
    explicit AsyncGuarded(async::LockRank rank, Args&&... args) : mutex_(rank), value_(std::forward<Args>(args)...) {}

    AsyncGuarded(const AsyncGuarded&) = delete;
    AsyncGuarded& operator=(const AsyncGuarded&) = delete;

    boost::asio::awaitable<Locked> lock() {
        auto guard = co_await mutex_.lock();
        co_return Locked(std::move(guard), &value_);
    }

    std::optional<Locked> try_lock() {
        auto guard = mutex_.try_lock();
        if (!guard) {
            return std::nullopt;
        }
        return Locked(std::move(*guard), &value_);
    }

    // For plain threads only (see AsyncMutex::lock_blocking).
    Locked lock_blocking() { return Locked(mutex_.lock_blocking(), &value_); }

private:
    async::AsyncMutex mutex_;
    T value_;  // GUARDED_BY(mutex_)
};

}  // namespace zenk::server

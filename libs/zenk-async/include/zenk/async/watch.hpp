// Watch channel: the latest value of something, observed by many receivers.
//
// `watch_channel<T>(initial)` gives a `WatchSender` and a first
// `WatchReceiver`; more receivers come from `subscribe` or by copying one.
// Each receiver remembers the version it has seen. `changed` completes when a
// newer value was sent (marking it seen) and returns false once the sender is
// gone and nothing new remains: destroying the sender is itself the signal
// that a watch "with no value" (such as the server's shutdown notice) uses.
//
// Cancellation: a cancelled `changed` marks nothing seen.
//
// Thread-safety: safe for concurrent use; one receiver object by one task at
// a time. A receiver moved while a wait of its own is pending takes the wait
// along. `T` must be copyable.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zenk/async/detail/wait_list.hpp"
#include "zenk/async/lock_order.hpp"
#include "zenk/async/wake_event.hpp"

namespace zenk::async {

namespace detail {

template <typename T>
struct WatchState {
    using List = WaitList<bool, std::uint64_t*>;  // payload: the receiver's seen version

    explicit WatchState(T initial) : value(std::move(initial)) {}

    void changed_or_wait(typename List::Ptr node) {
        bool result = false;
        {
            std::lock_guard lock(mutex);
            std::uint64_t& seen = *node->payload;
            if (seen != version) {
                seen = version;
                result = true;
            } else if (sender_alive) {
                waiters.push_back(std::move(node));
                return;
            }
        }
        node->complete(node, {}, result);
    }

    void publish(T next) {
        std::vector<typename List::Ptr> woken;
        {
            std::lock_guard lock(mutex);
            std::swap(value, next);
            ++version;
            woken = waiters.drain();
            for (auto& waiter : woken) {
                *waiter->payload = version;
            }
            wakes.signal_all();
        }
        for (auto& waiter : woken) {
            waiter->complete(waiter, {}, true);
        }
        // `next` (the old value) is released here, outside the lock.
    }

    void close() {
        std::vector<typename List::Ptr> woken;
        {
            std::lock_guard lock(mutex);
            sender_alive = false;
            woken = waiters.drain();
            wakes.signal_all();
        }
        for (auto& waiter : woken) {
            waiter->complete(waiter, {}, false);
        }
    }

    void cancel_wait(typename List::Node* node) { cancel_in(mutex, waiters, node, false); }

    // A receiver going away while a wait of its own is pending (its task was
    // torn down): the wait must not outlive the position it writes to.
    // REQUIRES: mutex held; the caller completes the returned nodes.
    std::vector<typename List::Ptr> forget(std::uint64_t* seen) {
        return waiters.remove_if([seen](std::uint64_t* p) { return p == seen; });
    }

    std::mutex mutex;
    T value;                    // GUARDED_BY(mutex)
    std::uint64_t version = 0;  // GUARDED_BY(mutex)
    bool sender_alive = true;   // GUARDED_BY(mutex)
    std::size_t receivers = 0;  // GUARDED_BY(mutex)
    List waiters;               // GUARDED_BY(mutex)
    WakeList wakes;             // GUARDED_BY(mutex)
};

}  // namespace detail

template <typename T>
class WatchSender;

template <typename T>
class WatchReceiver {
public:
    // A copy starts at the version this receiver has seen.
    WatchReceiver(const WatchReceiver& other) : state_(other.state_) {
        if (!state_) {
            return;
        }
        std::lock_guard lock(state_->mutex);
        seen_ = other.seen_;
        ++state_->receivers;
    }
    WatchReceiver(WatchReceiver&& other) noexcept { take(other); }
    WatchReceiver& operator=(WatchReceiver&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    WatchReceiver& operator=(const WatchReceiver& other) {
        if (this != &other) {
            *this = WatchReceiver(other);
        }
        return *this;
    }
    ~WatchReceiver() { release(); }

    // The current value; does not mark it seen.
    T get() const {
        std::lock_guard lock(state_->mutex);
        return state_->value;
    }

    // The current value, marked seen.
    T get_and_update() {
        std::lock_guard lock(state_->mutex);
        seen_ = state_->version;
        return state_->value;
    }

    // True when a value newer than the seen one was sent.
    bool has_changed() const {
        std::lock_guard lock(state_->mutex);
        return seen_ != state_->version;
    }

    // True once the sender is gone.
    bool is_closed() const {
        std::lock_guard lock(state_->mutex);
        return !state_->sender_alive;
    }

    // `void(error_code, bool)`: true when a newer value is there (now seen),
    // false when the sender is gone and nothing new remains.
    template <typename CompletionToken>
    auto async_changed(CompletionToken&& token) {
        return async_changed(detail::NoFallback{}, std::forward<CompletionToken>(token));
    }
    // `executor` serves handlers that have none of their own (a parallel group's
    // deferred operations).
    template <typename Executor, typename CompletionToken>
    auto async_changed(const Executor& executor, CompletionToken&& token) {
        detail::check_no_blocking_lock_held("watch wait");
        using State = detail::WatchState<T>;
        return boost::asio::async_initiate<CompletionToken, void(boost::system::error_code, bool)>(
            [](auto handler, std::shared_ptr<State> state, std::uint64_t* seen, Executor fallback) {
                auto node = detail::make_async_wait<bool, std::uint64_t*>(state, std::move(handler), fallback);
                node->payload = seen;
                state->changed_or_wait(std::move(node));
            },
            token, state_, &seen_, executor);
    }

    // Awaitable form; throws operation_aborted when cancelled.
    boost::asio::awaitable<bool> changed() { co_return co_await async_changed(boost::asio::use_awaitable); }

    // Signals `event` on every send and when the sender goes (biased select).
    void set_wake_event(WakeEvent event) {
        std::lock_guard lock(state_->mutex);
        state_->wakes.replace(wake_, std::move(event));
    }

private:
    friend class WatchSender<T>;
    WatchReceiver(std::shared_ptr<detail::WatchState<T>> state, std::uint64_t seen)
        : state_(std::move(state)), seen_(seen) {}

    // Moves `other`'s registration here, its pending wait included (the wait
    // marks what it sees seen here); its fields are read under the lock that
    // guards them.
    void take(WatchReceiver& other) {
        if (!other.state_) {
            return;
        }
        std::lock_guard lock(other.state_->mutex);
        seen_ = other.seen_;
        wake_ = std::move(other.wake_);
        other.wake_.reset();
        other.state_->waiters.replace_payload(&other.seen_, &seen_);
        state_ = std::move(other.state_);
    }

    void release() {
        if (!state_) {
            return;
        }
        std::vector<typename detail::WatchState<T>::List::Ptr> orphans;
        {
            std::lock_guard lock(state_->mutex);
            --state_->receivers;
            if (wake_) {
                state_->wakes.remove(*wake_);
                wake_.reset();
            }
            orphans = state_->forget(&seen_);
        }
        state_.reset();
        for (auto& waiter : orphans) {
            waiter->complete(waiter, boost::asio::error::operation_aborted, false);
        }
    }

    std::shared_ptr<detail::WatchState<T>> state_;
    std::uint64_t seen_ = 0;  // GUARDED_BY(state_->mutex)
    std::optional<WakeEvent> wake_;
};

template <typename T>
class WatchSender {
public:
    explicit WatchSender(T initial) : state_(std::make_shared<detail::WatchState<T>>(std::move(initial))) {}
    WatchSender(WatchSender&&) noexcept = default;
    WatchSender& operator=(WatchSender&& other) noexcept {
        WatchSender(std::move(other)).swap(*this);
        return *this;
    }
    ~WatchSender() {
        if (state_) {
            state_->close();
        }
    }

    // Replaces the value and wakes every receiver waiting for a change.
    void send(T value) const { state_->publish(std::move(value)); }

    T get() const {
        std::lock_guard lock(state_->mutex);
        return state_->value;
    }

    // A receiver that has seen the current value.
    WatchReceiver<T> subscribe() const {
        std::lock_guard lock(state_->mutex);
        ++state_->receivers;
        return WatchReceiver<T>(state_, state_->version);
    }

    std::size_t receiver_count() const {
        std::lock_guard lock(state_->mutex);
        return state_->receivers;
    }

    void swap(WatchSender& other) noexcept { std::swap(state_, other.state_); }

private:
    std::shared_ptr<detail::WatchState<T>> state_;
};

template <typename T>
std::pair<WatchSender<T>, WatchReceiver<T>> watch_channel(T initial) {
    WatchSender<T> sender(std::move(initial));
    auto receiver = sender.subscribe();
    return {std::move(sender), std::move(receiver)};
}

}  // namespace zenk::async

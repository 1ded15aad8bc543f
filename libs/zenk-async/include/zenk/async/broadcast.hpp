// Broadcast channel: every receiver gets every value, within a fixed window.
//
// `broadcast_channel<T>(capacity)` gives a cloneable `BroadcastSender`;
// receivers come from `subscribe` and see the values sent after they
// subscribed. The channel keeps the newest `capacity` values; sending never
// waits, and when a receiver falls further behind the oldest values are
// dropped for it: its next receive reports `Lagged` with how many it missed
// and it continues with the oldest value still kept. Once every sender is
// gone, receivers get what remains for them and then `Closed`.
//
// Cancellation: a cancelled receive takes nothing; a value handed to it
// before the cancellation took effect completes it normally.
//
// Thread-safety: senders may be used from any thread at once; one receiver
// object by one task at a time. A receiver moved while a wait of its own is
// pending takes the wait along. `T` must be copyable (each receiver gets its
// own copy).
#pragma once

#include <cassert>
#include <cstdint>
#include <deque>
#include <expected>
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

struct BroadcastError {
    enum class Kind {
        Empty,    // nothing new yet (try_recv only)
        Lagged,   // `missed` values were dropped before this receiver read them
        Closed,   // every sender is gone and nothing remains
    };
    Kind kind;
    std::uint64_t missed = 0;

    friend bool operator==(const BroadcastError&, const BroadcastError&) = default;
};

template <typename T>
using BroadcastResult = std::expected<T, BroadcastError>;

namespace detail {

template <typename T>
struct BroadcastState {
    using List = WaitList<BroadcastResult<T>, std::uint64_t*>;  // payload: the receiver's next position

    explicit BroadcastState(std::size_t cap) : capacity(cap) {}

    // REQUIRES: mutex held.
    BroadcastResult<T> poll(std::uint64_t& next) {
        if (next < head) {
            std::uint64_t missed = head - next;
            next = head;
            return std::unexpected(BroadcastError{BroadcastError::Kind::Lagged, missed});
        }
        if (next < head + buffer.size()) {
            return buffer[next++ - head];
        }
        return std::unexpected(BroadcastError{senders == 0 ? BroadcastError::Kind::Closed : BroadcastError::Kind::Empty});
    }

    BroadcastResult<T> try_recv(std::uint64_t& next) {
        std::lock_guard lock(mutex);
        return poll(next);
    }

    void recv_or_wait(typename List::Ptr node) {
        BroadcastResult<T> result = std::unexpected(BroadcastError{BroadcastError::Kind::Empty});
        {
            std::lock_guard lock(mutex);
            result = poll(*node->payload);
            if (!result && result.error().kind == BroadcastError::Kind::Empty) {
                waiters.push_back(std::move(node));
                return;
            }
        }
        node->complete(node, {}, std::move(result));
    }

    std::size_t send(T value) {
        std::vector<typename List::Ptr> woken;
        std::vector<BroadcastResult<T>> results;
        std::size_t count = 0;
        {
            std::lock_guard lock(mutex);
            count = receivers;
            if (count == 0) {
                return 0;
            }
            buffer.push_back(std::move(value));
            if (buffer.size() > capacity) {
                buffer.pop_front();
                ++head;
            }
            woken = waiters.drain();
            results.reserve(woken.size());
            for (auto& waiter : woken) {
                results.push_back(poll(*waiter->payload));
            }
            wakes.signal_all();
        }
        for (std::size_t i = 0; i < woken.size(); ++i) {
            woken[i]->complete(woken[i], {}, std::move(results[i]));
        }
        return count;
    }

    void add_sender() {
        std::lock_guard lock(mutex);
        ++senders;
    }

    void drop_sender() {
        std::vector<typename List::Ptr> woken;
        {
            std::lock_guard lock(mutex);
            if (--senders != 0) {
                return;
            }
            woken = waiters.drain();
            wakes.signal_all();
        }
        for (auto& waiter : woken) {
            waiter->complete(waiter, {}, std::unexpected(BroadcastError{BroadcastError::Kind::Closed}));
        }
    }

    void cancel_wait(typename List::Node* node) {
        cancel_in(mutex, waiters, node, BroadcastResult<T>(std::unexpect, BroadcastError{BroadcastError::Kind::Closed}));
    }

    const std::size_t capacity;
    std::mutex mutex;
    std::deque<T> buffer;       // GUARDED_BY(mutex); the newest `capacity` values
    std::uint64_t head = 0;     // GUARDED_BY(mutex); position of buffer.front()
    std::size_t senders = 1;    // GUARDED_BY(mutex)
    std::size_t receivers = 0;  // GUARDED_BY(mutex)
    List waiters;               // GUARDED_BY(mutex)
    WakeList wakes;             // GUARDED_BY(mutex)
};

}  // namespace detail

template <typename T>
class BroadcastSender;

template <typename T>
class BroadcastReceiver {
public:
    BroadcastReceiver(BroadcastReceiver&& other) noexcept { take(other); }
    BroadcastReceiver& operator=(BroadcastReceiver&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~BroadcastReceiver() { release(); }

    // The next value, or Empty / Lagged / Closed; never waits.
    BroadcastResult<T> try_recv() { return state_->try_recv(next_); }

    // `void(error_code, BroadcastResult<T>)`: the next value, Lagged or Closed.
    template <typename CompletionToken>
    auto async_recv(CompletionToken&& token) {
        return async_recv(detail::NoFallback{}, std::forward<CompletionToken>(token));
    }
    // `executor` serves handlers that have none of their own (a parallel group's
    // deferred operations).
    template <typename Executor, typename CompletionToken>
    auto async_recv(const Executor& executor, CompletionToken&& token) {
        detail::check_no_blocking_lock_held("broadcast receive");
        using State = detail::BroadcastState<T>;
        return boost::asio::async_initiate<CompletionToken, void(boost::system::error_code, BroadcastResult<T>)>(
            [](auto handler, std::shared_ptr<State> state, std::uint64_t* next, Executor fallback) {
                auto node = detail::make_async_wait<BroadcastResult<T>, std::uint64_t*>(state, std::move(handler), fallback);
                node->payload = next;
                state->recv_or_wait(std::move(node));
            },
            token, state_, &next_, executor);
    }

    // Awaitable form; throws operation_aborted when cancelled.
    boost::asio::awaitable<BroadcastResult<T>> recv() {
        auto quick = try_recv();
        if (quick || quick.error().kind != BroadcastError::Kind::Empty) {
            co_return quick;
        }
        co_return co_await async_recv(boost::asio::use_awaitable);
    }

    // Signals `event` on every send and when the last sender goes.
    void set_wake_event(WakeEvent event) {
        std::lock_guard lock(state_->mutex);
        state_->wakes.replace(wake_, std::move(event));
    }

private:
    friend class BroadcastSender<T>;
    BroadcastReceiver(std::shared_ptr<detail::BroadcastState<T>> state, std::uint64_t next)
        : state_(std::move(state)), next_(next) {}

    // Moves `other`'s registration here, its pending wait included (the wait
    // advances the position kept here); its fields are read under the lock
    // that guards them.
    void take(BroadcastReceiver& other) {
        if (!other.state_) {
            return;
        }
        std::lock_guard lock(other.state_->mutex);
        next_ = other.next_;
        wake_ = std::move(other.wake_);
        other.wake_.reset();
        other.state_->waiters.replace_payload(&other.next_, &next_);
        state_ = std::move(other.state_);
    }

    void release() {
        if (!state_) {
            return;
        }
        std::vector<typename detail::BroadcastState<T>::List::Ptr> orphans;
        {
            std::lock_guard lock(state_->mutex);
            --state_->receivers;
            if (wake_) {
                state_->wakes.remove(*wake_);
                wake_.reset();
            }
            orphans = state_->waiters.remove_if([this](std::uint64_t* p) { return p == &next_; });
        }
        state_.reset();
        for (auto& waiter : orphans) {
            waiter->complete(waiter, boost::asio::error::operation_aborted,
                             std::unexpected(BroadcastError{BroadcastError::Kind::Closed}));
        }
    }

    std::shared_ptr<detail::BroadcastState<T>> state_;
    std::uint64_t next_ = 0;  // GUARDED_BY(state_->mutex)
    std::optional<WakeEvent> wake_;
};

template <typename T>
class BroadcastSender {
public:
    // REQUIRES: capacity > 0.
    explicit BroadcastSender(std::size_t capacity)
        : state_(std::make_shared<detail::BroadcastState<T>>(capacity == 0 ? 1 : capacity)) {
        assert(capacity > 0);
    }
    BroadcastSender(const BroadcastSender& other) : state_(other.state_) { state_->add_sender(); }
    BroadcastSender(BroadcastSender&&) noexcept = default;
    BroadcastSender& operator=(BroadcastSender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~BroadcastSender() {
        if (state_) {
            state_->drop_sender();
        }
    }

    // Sends to every current receiver; returns how many there were. With
    // none the value is dropped (a later subscriber never sees it).
    std::size_t send(T value) const { return state_->send(std::move(value)); }

    // A receiver of the values sent from now on.
    BroadcastReceiver<T> subscribe() const {
        std::lock_guard lock(state_->mutex);
        ++state_->receivers;
        return BroadcastReceiver<T>(state_, state_->head + state_->buffer.size());
    }

    std::size_t receiver_count() const {
        std::lock_guard lock(state_->mutex);
        return state_->receivers;
    }

private:
    std::shared_ptr<detail::BroadcastState<T>> state_;
};

template <typename T>
BroadcastSender<T> broadcast_channel(std::size_t capacity) {
    return BroadcastSender<T>(capacity);
}

}  // namespace zenk::async

// Multi-producer, single-consumer channels: unbounded and bounded.
//
// `unbounded_channel<T>()` gives a cloneable `Sender` whose `send` never
// waits; `bounded_channel<T>(n)` gives a `BoundedSender` whose `send` waits
// while n values are queued (`try_send` reports Full instead). Both pair with
// one `Receiver`. Values arrive in the order the sends took effect; waiting
// bounded senders are admitted in the order they started waiting, once the
// receiver has drained the queue to half its capacity.
//
// Closing: when the last sender is destroyed, the receiver gets what is
// queued and then "closed" (`recv` yields an empty optional, `try_recv`
// `TryRecvError::Closed`). When the receiver is destroyed, queued values are
// dropped and every later or waiting send fails with `SendError::Closed`.
//
// Cancellation: a cancelled `recv` takes nothing; a value handed to it before
// the cancellation took effect completes it normally (with a parallel group,
// read the losing side's result). A cancelled bounded `send` leaves the
// channel unchanged and drops its value. A value meant for a receive whose
// runtime ended goes back to the front of the queue (detail/wait_list.hpp).
//
// Thread-safety: senders may be used from any thread at once; the receiver
// by one task at a time. Waiters resume on their own executors.
#pragma once

#include <atomic>
#include <cassert>
#include <cstddef>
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

enum class SendError {
    Closed,  // the receiver is gone
    Full,    // a bounded channel holds its capacity (try_send only)
};

enum class TryRecvError {
    Empty,   // nothing queued yet
    Closed,  // nothing queued and every sender is gone
};

namespace detail {

template <typename T>
struct ChannelState {
    using RecvList = WaitList<std::optional<T>>;
    using SendList = WaitList<bool, std::optional<T>>;  // payload: the value to queue

    explicit ChannelState(std::size_t cap) : capacity(cap) {}

    ~ChannelState() {
        // Only reachable once every handle is gone, hence nobody waits.
        assert(recv_waiters.empty() && send_waiters.empty());
    }

    bool full() const { return capacity != 0 && queue.size() >= capacity; }

    // REQUIRES: mutex held, after a change to the queue or the senders.
    void note_takeable() { takeable.store(!queue.empty() || senders == 0, std::memory_order_release); }

    void signal_wake() {
        if (wake) {
            wake->signal();
        }
    }

    // REQUIRES: mutex held. Delivers `value` to a waiting receiver (returned
    // for completion after unlock) or queues it.
    typename RecvList::Ptr accept(T&& value, std::optional<T>& handed) {
        if (auto waiter = recv_waiters.pop_front()) {
            handed.emplace(std::move(value));
            return waiter;
        }
        queue.push_back(std::move(value));
        note_takeable();
        return {};
    }

    std::expected<void, SendError> try_send(T&& value) {
        typename RecvList::Ptr receiver;
        std::optional<T> handed;
        {
            std::lock_guard lock(mutex);
            if (!receiver_alive) {
                return std::unexpected(SendError::Closed);
            }
            if (full() || !send_waiters.empty()) {
                return std::unexpected(SendError::Full);
            }
            receiver = accept(std::move(value), handed);
            signal_wake();
        }
        if (receiver) {
            receiver->complete(receiver, {}, std::move(handed));
        }
        return {};
    }

    void send_or_wait(typename SendList::Ptr node) {
        typename RecvList::Ptr receiver;
        std::optional<T> handed;
        bool accepted = false;
        {
            std::lock_guard lock(mutex);
            if (receiver_alive) {
                if (full() || !send_waiters.empty()) {
                    send_waiters.push_back(std::move(node));
                    return;
                }
                receiver = accept(std::move(*node->payload), handed);
                node->payload.reset();
                accepted = true;
                signal_wake();
            }
        }
        if (receiver) {
            receiver->complete(receiver, {}, std::move(handed));
        }
        node->complete(node, {}, accepted);
    }

    // REQUIRES: mutex held. Takes the oldest value. Waiting senders are
    // admitted, oldest first, once the queue has drained to half its
    // capacity: a producer woken then finds room for several more values
    // instead of waiting again after each one.
    std::optional<T> take(std::vector<typename SendList::Ptr>& admitted) {
        if (queue.empty()) {
            return std::nullopt;
        }
        std::optional<T> value(std::move(queue.front()));
        queue.pop_front();
        if (!send_waiters.empty() && queue.size() <= capacity / 2) {
            while (queue.size() < capacity) {
                auto sender = send_waiters.pop_front();
                if (!sender) {
                    break;
                }
                queue.push_back(std::move(*sender->payload));
                sender->payload.reset();
                admitted.push_back(std::move(sender));
            }
        }
        note_takeable();
        return value;
    }

    static void complete_admitted(std::vector<typename SendList::Ptr>& admitted) {
        for (auto& sender : admitted) {
            sender->complete(sender, {}, true);
        }
    }

    std::expected<T, TryRecvError> try_recv() {
        // A receiver looks at its channel on every turn of its loop, mostly
        // to find it empty: that costs no lock. A value sent meanwhile from
        // another thread is found at the next look, which the send's wake-up
        // brings.
        if (!takeable.load(std::memory_order_acquire)) {
            return std::unexpected(TryRecvError::Empty);
        }
        std::vector<typename SendList::Ptr> admitted;
        std::optional<T> value;
        {
            std::lock_guard lock(mutex);
            value = take(admitted);
            if (!value) {
                return std::unexpected(senders == 0 ? TryRecvError::Closed : TryRecvError::Empty);
            }
        }
        complete_admitted(admitted);
        return std::move(*value);
    }

    void recv_or_wait(typename RecvList::Ptr node) {
        std::vector<typename SendList::Ptr> admitted;
        std::optional<T> value;
        {
            std::lock_guard lock(mutex);
            value = take(admitted);
            if (!value && senders != 0) {
                recv_waiters.push_back(std::move(node));
                return;
            }
        }
        complete_admitted(admitted);
        node->complete(node, {}, std::move(value));  // empty: closed
    }

    void add_sender() {
        std::lock_guard lock(mutex);
        ++senders;
    }

    void drop_sender() {
        std::vector<typename RecvList::Ptr> closed;
        {
            std::lock_guard lock(mutex);
            if (--senders != 0) {
                return;
            }
            note_takeable();
            closed = recv_waiters.drain();
            signal_wake();
        }
        for (auto& waiter : closed) {
            waiter->complete(waiter, {}, std::nullopt);
        }
    }

    void drop_receiver() {
        std::deque<T> dropped;
        std::vector<typename SendList::Ptr> refused;
        std::vector<typename RecvList::Ptr> abandoned;  // a receive whose task was torn down
        {
            std::lock_guard lock(mutex);
            receiver_alive = false;
            dropped.swap(queue);
            refused = send_waiters.drain();
            abandoned = recv_waiters.drain();
            wake.reset();
        }
        for (auto& waiter : refused) {
            waiter->complete(waiter, {}, false);
        }
        for (auto& waiter : abandoned) {
            waiter->complete(waiter, boost::asio::error::operation_aborted, std::nullopt);
        }
    }

    void cancel_wait(typename RecvList::Node* node) { cancel_in(mutex, recv_waiters, node, std::optional<T>{}); }

    // A value handed to a receive whose runtime ended goes back to the front
    // of the queue (or to a receive that waits now).
    bool take_back(std::optional<T>& value) {
        if (!value) {
            return false;  // the close stays a close
        }
        typename RecvList::Ptr other;
        {
            std::lock_guard lock(mutex);
            if (receiver_alive) {
                other = recv_waiters.pop_front();
                if (!other) {
                    queue.push_front(std::move(*value));
                    note_takeable();
                    signal_wake();
                }
            }
        }
        if (other) {
            other->complete(other, {}, std::move(value));
        }
        value.reset();
        return true;
    }
    void cancel_wait(typename SendList::Node* node) { cancel_in(mutex, send_waiters, node, false); }

    const std::size_t capacity;  // 0: unbounded
    std::mutex mutex;
    std::deque<T> queue;             // GUARDED_BY(mutex)
    std::size_t senders = 1;         // GUARDED_BY(mutex)
    bool receiver_alive = true;      // GUARDED_BY(mutex)
    RecvList recv_waiters;           // GUARDED_BY(mutex)
    SendList send_waiters;           // GUARDED_BY(mutex)
    std::optional<WakeEvent> wake;   // GUARDED_BY(mutex)
    // Whether try_recv would find a value or the close: written under the
    // mutex, read without it.
    std::atomic<bool> takeable{false};
};

// Shared sender bookkeeping of Sender and BoundedSender.
template <typename T>
class SenderBase {
public:
    SenderBase(const SenderBase& other) : state_(other.state_) {
        if (state_) {
            state_->add_sender();
        }
    }
    SenderBase(SenderBase&& other) noexcept = default;
    SenderBase& operator=(SenderBase other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~SenderBase() {
        if (state_) {
            state_->drop_sender();
        }
    }

    // True once the receiver is gone, and for a moved-from sender.
    bool is_closed() const {
        if (!state_) {
            return true;
        }
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_alive;
    }

    // True when both handles belong to one channel.
    bool same_channel(const SenderBase& other) const { return state_ == other.state_; }

protected:
    explicit SenderBase(std::shared_ptr<ChannelState<T>> state) : state_(std::move(state)) {}
    std::shared_ptr<ChannelState<T>> state_;
};

}  // namespace detail

template <typename T>
class Receiver;

template <typename T>
class Sender : public detail::SenderBase<T> {
public:
    // Queues `value`; fails only when the receiver is gone.
    std::expected<void, SendError> send(T value) const { return this->state_->try_send(std::move(value)); }

private:
    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> unbounded_channel();
    using detail::SenderBase<T>::SenderBase;
};

template <typename T>
class BoundedSender : public detail::SenderBase<T> {
public:
    // Queues `value` when there is room; never waits.
    std::expected<void, SendError> try_send(T value) const { return this->state_->try_send(std::move(value)); }

    // Completion-token form, `void(error_code, bool accepted)`: waits for
    // room; `accepted` is false when the receiver is gone.
    template <typename CompletionToken>
    auto async_send(T value, CompletionToken&& token) const {
        return async_send(detail::NoFallback{}, std::move(value), std::forward<CompletionToken>(token));
    }
    // `executor` serves handlers that have none of their own (a parallel group's
    // deferred operations).
    template <typename Executor, typename CompletionToken>
    auto async_send(const Executor& executor, T value, CompletionToken&& token) const {
        detail::check_no_blocking_lock_held("channel send");
        using State = detail::ChannelState<T>;
        return boost::asio::async_initiate<CompletionToken, void(boost::system::error_code, bool)>(
            [](auto handler, std::shared_ptr<State> state, T v, Executor fallback) {
                auto node = detail::make_async_wait<bool, std::optional<T>>(state, std::move(handler), fallback);
                node->payload.emplace(std::move(v));
                state->send_or_wait(std::move(node));
            },
            token, this->state_, std::move(value), executor);
    }

    // Awaitable form; throws operation_aborted when cancelled.
    boost::asio::awaitable<std::expected<void, SendError>> send(T value) const {
        auto quick = this->state_->try_send(std::move(value));
        // A Full refusal left `value` untouched: try_send moves only on success.
        if (quick || quick.error() == SendError::Closed) {
            co_return quick;
        }
        bool accepted = co_await async_send(std::move(value), boost::asio::use_awaitable);
        if (!accepted) {
            co_return std::unexpected(SendError::Closed);
        }
        co_return std::expected<void, SendError>{};
    }

private:
    template <typename U>
    friend std::pair<BoundedSender<U>, Receiver<U>> bounded_channel(std::size_t capacity);
    using detail::SenderBase<T>::SenderBase;
};

template <typename T>
class Receiver {
public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        Receiver(std::move(other)).swap(*this);
        return *this;
    }
    ~Receiver() {
        if (state_) {
            state_->drop_receiver();
        }
    }

    std::expected<T, TryRecvError> try_recv() { return state_->try_recv(); }

    // Completion-token form, `void(error_code, std::optional<T>)`; an empty
    // optional means the channel is closed and drained.
    template <typename CompletionToken>
    auto async_recv(CompletionToken&& token) {
        return async_recv(detail::NoFallback{}, std::forward<CompletionToken>(token));
    }
    // `executor` serves handlers that have none of their own (a parallel group's
    // deferred operations).
    template <typename Executor, typename CompletionToken>
    auto async_recv(const Executor& executor, CompletionToken&& token) {
        detail::check_no_blocking_lock_held("channel receive");
        using State = detail::ChannelState<T>;
        return boost::asio::async_initiate<CompletionToken, void(boost::system::error_code, std::optional<T>)>(
            [](auto handler, std::shared_ptr<State> state, Executor fallback) {
                state->recv_or_wait(detail::make_async_wait<std::optional<T>>(state, std::move(handler), fallback));
            },
            token, state_, executor);
    }

    // Awaitable form: the next value, or empty once closed and drained.
    // Throws operation_aborted when cancelled.
    boost::asio::awaitable<std::optional<T>> recv() {
        auto quick = try_recv();
        if (quick) {
            co_return std::optional<T>(std::move(*quick));
        }
        if (quick.error() == TryRecvError::Closed) {
            co_return std::nullopt;
        }
        co_return co_await async_recv(boost::asio::use_awaitable);
    }

    // Signals `event` on every send and when the channel closes (biased
    // select, wake_event.hpp). Replaces any earlier event.
    void set_wake_event(WakeEvent event) {
        std::lock_guard lock(state_->mutex);
        state_->wake = std::move(event);
    }

    // Values queued now.
    std::size_t size() const {
        std::lock_guard lock(state_->mutex);
        return state_->queue.size();
    }

    void swap(Receiver& other) noexcept { std::swap(state_, other.state_); }

private:
    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> unbounded_channel();
    template <typename U>
    friend std::pair<BoundedSender<U>, Receiver<U>> bounded_channel(std::size_t capacity);
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> unbounded_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>(0);
    return {Sender<T>(state), Receiver<T>(state)};
}

// REQUIRES: capacity > 0.
template <typename T>
std::pair<BoundedSender<T>, Receiver<T>> bounded_channel(std::size_t capacity) {
    assert(capacity > 0);
    auto state = std::make_shared<detail::ChannelState<T>>(capacity == 0 ? 1 : capacity);
    return {BoundedSender<T>(state), Receiver<T>(state)};
}

}  // namespace zenk::async

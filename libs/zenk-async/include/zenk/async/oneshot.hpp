// One-shot channel: one value from one sender to one receiver.
//
// `oneshot<T>()` gives a move-only `OneShotSender` and `OneShotReceiver`.
// `send` consumes the sender; destroying an unused sender is observable as
// closed (the receiver gets an empty optional / `TryRecvError::Closed`), so
// "the other side went away" and "a value came" are told apart. `send` fails
// with `SendError::Closed` when the receiver is gone.
//
// Cancellation follows channel.hpp: a cancelled receive takes nothing.
//
// Thread-safety: each end may be used from a different thread.
#pragma once

#include <optional>
#include <utility>

#include "zenk/async/channel.hpp"

namespace zenk::async {

template <typename T>
class OneShotReceiver;

template <typename T>
class OneShotSender {
public:
    OneShotSender(OneShotSender&&) noexcept = default;
    OneShotSender& operator=(OneShotSender&&) noexcept = default;

    // Sends the value and closes; the sender is spent either way.
    std::expected<void, SendError> send(T value) && {
        if (!sender_) {
            return std::unexpected(SendError::Closed);
        }
        Sender<T> sender = std::move(*sender_);
        sender_.reset();
        return sender.send(std::move(value));
    }

    // True once the receiver is gone (or the value was sent).
    bool is_closed() const { return !sender_ || sender_->is_closed(); }

private:
    template <typename U>
    friend std::pair<OneShotSender<U>, OneShotReceiver<U>> oneshot();
    explicit OneShotSender(Sender<T> sender) : sender_(std::move(sender)) {}
    std::optional<Sender<T>> sender_;
};

template <typename T>
class OneShotReceiver {
public:
    std::expected<T, TryRecvError> try_recv() { return receiver_.try_recv(); }

    // `void(error_code, std::optional<T>)`; empty: the sender went away unused.
    template <typename CompletionToken>
    auto async_recv(CompletionToken&& token) {
        return receiver_.async_recv(std::forward<CompletionToken>(token));
    }

    template <typename Executor, typename CompletionToken>
    auto async_recv(const Executor& executor, CompletionToken&& token) {
        return receiver_.async_recv(executor, std::forward<CompletionToken>(token));
    }

    boost::asio::awaitable<std::optional<T>> recv() { return receiver_.recv(); }

    void set_wake_event(WakeEvent event) { receiver_.set_wake_event(std::move(event)); }

private:
    template <typename U>
    friend std::pair<OneShotSender<U>, OneShotReceiver<U>> oneshot();
    explicit OneShotReceiver(Receiver<T> receiver) : receiver_(std::move(receiver)) {}
    Receiver<T> receiver_;
};

template <typename T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> oneshot() {
    auto [tx, rx] = unbounded_channel<T>();
    return {OneShotSender<T>(std::move(tx)), OneShotReceiver<T>(std::move(rx))};
}

}  // namespace zenk::async

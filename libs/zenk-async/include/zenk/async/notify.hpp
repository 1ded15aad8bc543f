// Notify: wakes every task waiting at the moment of the notification.
//
// It keeps no permit: a notification reaches only the waits registered
// before it. The discipline is "register before you look": take a `Ticket`
// with `prepare`, look at the shared state (under its own lock), and only if
// there is nothing to do wait with that ticket. A notification that happens
// after `prepare` completes the wait at once, so one between the look and the
// wait is never missed. (A pane's output channel wakes its readers this way.)
//
// Cancellation: a cancelled wait leaves nothing behind; tickets need no
// clean-up.
//
// Thread-safety: safe for concurrent use; waiters resume on their own
// executors.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>

#include "zenk/async/detail/wait_list.hpp"
#include "zenk/async/lock_order.hpp"
#include "zenk/async/wake_event.hpp"

namespace zenk::async {

namespace detail {

struct NotifyState {
    using List = WaitList<Unit, std::uint64_t>;  // payload: the ticket's epoch

    void wait(List::Ptr node);
    void cancel_wait(List::Node* node) { cancel_in(mutex, waiters, node, Unit{}); }

    std::mutex mutex;
    std::uint64_t epoch = 0;  // GUARDED_BY(mutex); one more per notify_all
    List waiters;             // GUARDED_BY(mutex)
    WakeList wakes;           // GUARDED_BY(mutex)
};

}  // namespace detail

class Notify {
public:
    // A registration taken before looking at the shared state.
    class Ticket {
    private:
        friend class Notify;
        explicit Ticket(std::uint64_t epoch) : epoch_(epoch) {}
        std::uint64_t epoch_;
    };

    Notify() : state_(std::make_shared<detail::NotifyState>()) {}
    Notify(const Notify&) = delete;
    Notify& operator=(const Notify&) = delete;

    Ticket prepare() const;

    // Completes every wait whose ticket was taken before this call.
    void notify_all();

    // As `notify_all`, from code that holds nothing (no lock, no state it is
    // in the middle of changing): a waiter or a wake event's task on this
    // thread's runtime resumes inside the call instead of after the
    // runtime's next turn, so what it does with the news comes before
    // whatever the caller does next. Waiters elsewhere resume on their own
    // runtimes as with `notify_all`.
    void notify_all_here();

    // `void(error_code)`: completes once `notify_all` ran after `ticket` was taken.
    template <typename CompletionToken>
    auto async_wait(Ticket ticket, CompletionToken&& token) {
        return async_wait(detail::NoFallback{}, ticket, std::forward<CompletionToken>(token));
    }
    // `executor` serves handlers that have none of their own (a parallel group's
    // deferred operations).
    template <typename Executor, typename CompletionToken>
    auto async_wait(const Executor& executor, Ticket ticket, CompletionToken&& token) {
        detail::check_no_blocking_lock_held("notify wait");
        return boost::asio::async_initiate<CompletionToken, void(boost::system::error_code)>(
            [](auto handler, std::shared_ptr<detail::NotifyState> state, std::uint64_t epoch, Executor fallback) {
                auto node = detail::make_async_wait<detail::Unit, std::uint64_t>(state, std::move(handler), fallback);
                node->payload = epoch;
                state->wait(std::move(node));
            },
            token, state_, ticket.epoch_, executor);
    }

    // Awaitable form; throws operation_aborted when cancelled.
    boost::asio::awaitable<void> wait(Ticket ticket);

    // Signals `event` on every notification (biased select); remove it before
    // the event's task stops looking.
    void add_wake_event(WakeEvent event);
    void remove_wake_event(const WakeEvent& event);

private:
    std::shared_ptr<detail::NotifyState> state_;
};

}  // namespace zenk::async

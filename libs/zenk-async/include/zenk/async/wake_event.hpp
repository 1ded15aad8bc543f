// WakeEvent: one wake-up shared by several sources, for "biased select".
//
// A task that serves several sources in a fixed order (an attach task: the
// socket, redraw and status timers, its control channel, pane output) does
// not race awaitables against each other, where the loser may already have
// taken a message. Instead every source signals one WakeEvent, and the task
// loops: look at each source in its fixed order without waiting (`try_recv`
// and the like), act on the first that has something, and only when none has
// anything wait on the event. A signal that arrives while the task is not
// waiting is kept (one pending signal, however many arrive), so a source that
// becomes ready between the look and the wait is never missed.
//
// Channels, watch and broadcast receivers and `Notify` can signal an event
// themselves (their `set_wake_event` / `add_wake_event`); timers and socket
// readiness signal it through the adapters of wake_sources.hpp.
//
// Thread-safety: a handle is cheap to copy; `signal` may be called from any
// thread; usually one task waits on it.
#pragma once

#include <memory>
#include <optional>
#include <mutex>
#include <vector>

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>

#include "zenk/async/detail/wait_list.hpp"
#include "zenk/async/lock_order.hpp"

namespace zenk::async {

namespace detail {

struct WakeState {
    void signal();
    void signal_here();
    WaitList<Unit>::Ptr take_waiter_or_leave_pending();
    bool try_consume();
    void wait(WaitList<Unit>::Ptr node);
    void cancel_wait(WaitList<Unit>::Node* node) { cancel_in(mutex, waiters, node, Unit{}); }
    // A signal for a waiter whose runtime ended stays for the next wait.
    bool take_back(Unit&) {
        signal();
        return true;
    }

    std::mutex mutex;
    bool pending = false;     // GUARDED_BY(mutex)
    WaitList<Unit> waiters;   // GUARDED_BY(mutex)
};

}  // namespace detail

class WakeEvent {
public:
    WakeEvent() : state_(std::make_shared<detail::WakeState>()) {}

    // Wakes the waiting task, or leaves one pending signal when none waits.
    void signal() const { state_->signal(); }

    // As `signal`, from a completion handler that holds nothing (no lock, no
    // state it is in the middle of changing): a task waiting on this
    // thread's runtime resumes inside the call, not after the runtime's next
    // turn. Timer and readiness adapters signal this way.
    void signal_here() const { state_->signal_here(); }

    // Takes the pending signal, if any, without waiting.
    bool try_consume() const { return state_->try_consume(); }

    // Completes (`void(error_code)`) once a signal is pending, consuming it.
    // Cancellation leaves any signal pending for the next wait.
    template <typename CompletionToken>
    auto async_wait(CompletionToken&& token) const {
        return async_wait(detail::NoFallback{}, std::forward<CompletionToken>(token));
    }
    // `executor` serves handlers that have none of their own (a parallel group's
    // deferred operations).
    template <typename Executor, typename CompletionToken>
    auto async_wait(const Executor& executor, CompletionToken&& token) const {
        detail::check_no_blocking_lock_held("wake event wait");
        return boost::asio::async_initiate<CompletionToken, void(boost::system::error_code)>(
            [](auto handler, std::shared_ptr<detail::WakeState> state, Executor fallback) {
                state->wait(detail::make_async_wait<detail::Unit>(state, std::move(handler), fallback));
            },
            token, state_, executor);
    }

    // Awaitable form; throws operation_aborted when cancelled.
    boost::asio::awaitable<void> wait() const;

    friend bool operator==(const WakeEvent& a, const WakeEvent& b) { return a.state_ == b.state_; }

private:
    std::shared_ptr<detail::WakeState> state_;
};

namespace detail {

// Wake events registered with a primitive that has several listeners.
// REQUIRES: the primitive's mutex for every call.
class WakeList {
public:
    void add(WakeEvent event) { events_.push_back(std::move(event)); }
    void remove(const WakeEvent& event) {
        for (auto it = events_.begin(); it != events_.end(); ++it) {
            if (*it == event) {
                events_.erase(it);
                return;
            }
        }
    }
    // Registers `event` in place of the listener's earlier one (if any) and
    // records it as the listener's current event.
    void replace(std::optional<WakeEvent>& current, WakeEvent event) {
        if (current) {
            remove(*current);
        }
        add(event);
        current = std::move(event);
    }
    void signal_all() const {
        for (const WakeEvent& event : events_) {
            event.signal();
        }
    }
    // The registered events, for a caller that signals them once the
    // primitive's mutex is released.
    const std::vector<WakeEvent>& events() const { return events_; }

private:
    std::vector<WakeEvent> events_;
};

}  // namespace detail

}  // namespace zenk::async

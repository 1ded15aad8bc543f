/*
 * Hands each signal to one waiter, the oldest, or keeps it as a pending flag that the next wait or
 * try_consume takes. Signals do not add up: three with nobody waiting satisfy a single wait. Flag
 * and list change under one mutex, while waiters are completed after it is released.
 */
#include "zenk/async/wake_event.hpp"

#include <boost/asio/use_awaitable.hpp>

namespace zenk::async {

namespace detail {

// The first waiter, taken off the list; with none, the signal stays pending.
WaitList<Unit>::Ptr WakeState::take_waiter_or_leave_pending() {
    std::lock_guard lock(mutex);
    WaitList<Unit>::Ptr waiter = waiters.pop_front();
    if (!waiter) pending = true;
    return waiter;
}

void WakeState::signal() {
    if (auto waiter = take_waiter_or_leave_pending()) waiter->complete(waiter, {}, Unit{});
}

void WakeState::signal_here() {
    if (auto waiter = take_waiter_or_leave_pending()) waiter->complete_here(waiter, {}, Unit{});
}

bool WakeState::try_consume() {
    std::lock_guard lock(mutex);
    return std::exchange(pending, false);
}

void WakeState::wait(WaitList<Unit>::Ptr node) {
    {
        std::lock_guard lock(mutex);
        // Testing the flag and queueing under one lock leaves no gap in which a signal could be
        // missed.
        if (!std::exchange(pending, false)) {
            waiters.push_back(std::move(node));
            return;
        }
    }
    node->complete(node, {}, Unit{});
}

}  // namespace detail

boost::asio::awaitable<void> WakeEvent::wait() const {
    if (try_consume()) {
        co_return;
    }
    co_await async_wait(boost::asio::use_awaitable);
}

}  // namespace zenk::async

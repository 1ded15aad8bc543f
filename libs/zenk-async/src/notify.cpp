/*
 * Wakes every current waiter at once, using an epoch counter to avoid lost notifications. A caller
 * takes a ticket with prepare, checks its condition, then waits with that ticket; a notification
 * in between advances the epoch, so the wait completes immediately. Notifying also signals the
 * registered wake events.
 */
#include "zenk/async/notify.hpp"

#include <boost/asio/use_awaitable.hpp>
#include <boost/container/small_vector.hpp>

namespace zenk::async {

namespace detail {

void NotifyState::wait(List::Ptr node) {
    {
        std::lock_guard lock(mutex);
        // A ticket taken at epoch 4 queues while the epoch is 4; after a notification makes it 5,
        // the node is completed below instead.
        if (node->payload == epoch) {
            waiters.push_back(std::move(node));
            return;
        }
    }
    node->complete(node, {}, Unit{});
}

}  // namespace detail

Notify::Ticket Notify::prepare() const {
    std::lock_guard lock(state_->mutex);
    return Ticket(state_->epoch);
}

void Notify::notify_all() {
    std::vector<detail::NotifyState::List::Ptr> woken;
    {
        std::lock_guard lock(state_->mutex);
        ++state_->epoch;
        // Waiters leave the list under the lock but complete after it, as their completion may
        // need this mutex again.
        woken = state_->waiters.drain();
        state_->wakes.signal_all();
    }
    for (auto& waiter : woken) {
        waiter->complete(waiter, {}, detail::Unit{});
    }
}

void Notify::notify_all_here() {
    std::vector<detail::NotifyState::List::Ptr> woken;
    // A copy, signalled after the lock: a task resumed inside the signal may
    // add or remove its own event.
    boost::container::small_vector<WakeEvent, 4> wakes;
    {
        std::lock_guard lock(state_->mutex);
        ++state_->epoch;
        woken = state_->waiters.drain();
        wakes.assign(state_->wakes.events().begin(), state_->wakes.events().end());
    }
    for (auto& waiter : woken) {
        waiter->complete_here(waiter, {}, detail::Unit{});
    }
    for (const WakeEvent& event : wakes) {
        event.signal_here();
    }
}

boost::asio::awaitable<void> Notify::wait(Ticket ticket) {
    co_await async_wait(ticket, boost::asio::use_awaitable);
}

void Notify::add_wake_event(WakeEvent event) {
    std::lock_guard lock(state_->mutex);
    state_->wakes.add(std::move(event));
}

void Notify::remove_wake_event(const WakeEvent& event) {
    std::lock_guard lock(state_->mutex);
    state_->wakes.remove(event);
}

}  // namespace zenk::async

#include "zenk/async/notify.hpp"

#include <boost/asio/use_awaitable.hpp>

namespace zenk::async {

namespace detail {

void NotifyState::wait(List::Ptr node) {
    {
        std::lock_guard lock(mutex);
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
        woken = state_->waiters.drain();
        state_->wakes.signal_all();
    }
    for (auto& waiter : woken) {
        waiter->complete(waiter, {}, detail::Unit{});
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

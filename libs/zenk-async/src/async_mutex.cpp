#include "zenk/async/async_mutex.hpp"

#include <condition_variable>

#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "held_ranks.hpp"

namespace zenk::async {

namespace asio = boost::asio;

namespace {

// A plain thread waiting in `lock_blocking`.
class BlockingWaitNode final : public detail::MutexWaitList::Node {
public:
    void complete(Ptr, boost::system::error_code, AsyncMutex::Guard guard) override {
        std::lock_guard lock(mutex_);
        guard_ = std::move(guard);
        done_ = true;
        ready_.notify_one();
    }

    AsyncMutex::Guard wait() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return done_; });
        return std::move(guard_);
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    bool done_ = false;        // GUARDED_BY(mutex_)
    AsyncMutex::Guard guard_;  // GUARDED_BY(mutex_)
};

}  // namespace

void AsyncMutex::Guard::unlock() {
    if (state_ == nullptr) {
        return;
    }
    detail::release_held_rank(std::exchange(held_id_, 0));
    std::exchange(state_, nullptr)->unlock();
}

AsyncMutex::AsyncMutex(LockRank rank) : state_(std::make_shared<detail::MutexState>(rank)) {}

AsyncMutex::~AsyncMutex() = default;

LockRank AsyncMutex::rank() const { return state_->rank; }

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
    std::lock_guard lock(state_->mutex);
    if (state_->locked) {
        return std::nullopt;
    }
    state_->locked = true;
    return Guard(state_.get());
}

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
    detail::check_no_blocking_lock_held("async mutex lock");
    asio::cancellation_slot task;
    if constexpr (lock_checks_enabled) {
        if (state_->rank != LockRank::Unranked) {
            task = (co_await asio::this_coro::cancellation_state).slot();
            detail::check_rank_order(task, state_->rank);
        }
    }
    std::optional<Guard> guard = try_lock();
    if (!guard) {
        guard.emplace(co_await async_lock(asio::use_awaitable));
    }
    if constexpr (lock_checks_enabled) {
        if (state_->rank != LockRank::Unranked) {
            guard->held_id_ = detail::record_held_rank(task, state_->rank);
        }
    }
    co_return std::move(*guard);
}

AsyncMutex::Guard AsyncMutex::lock_blocking() {
    if (auto guard = try_lock()) {
        return std::move(*guard);
    }
    auto node = std::make_shared<BlockingWaitNode>();
    state_->enqueue(node);
    return node->wait();
}

namespace detail {

void MutexState::enqueue(MutexWaitList::Ptr node) {
    {
        std::lock_guard lock(mutex);
        if (locked) {
            waiters.push_back(std::move(node));
            return;
        }
        locked = true;
    }
    node->complete(node, {}, make_guard(this));
}

void MutexState::unlock() {
    MutexWaitList::Ptr next;
    {
        std::lock_guard lock(mutex);
        next = waiters.pop_front();
        if (!next) {
            locked = false;
            return;
        }
    }
    // Ownership passes to the oldest waiter; `locked` stays set.
    next->complete(next, {}, make_guard(this));
}

void MutexState::cancel_wait(MutexWaitList::Node* node) { cancel_in(mutex, waiters, node, AsyncMutex::Guard{}); }

}  // namespace detail

}  // namespace zenk::async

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
    if (!state_->try_lock()) {
        return std::nullopt;
    }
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
        int seen = word.load(std::memory_order_relaxed);
        for (;;) {
            if (seen == Free) {
                if (word.compare_exchange_weak(seen, Locked, std::memory_order_acquire, std::memory_order_relaxed)) {
                    break;  // granted below, outside the lock
                }
            } else if (seen == Locked) {
                // Tell the holder to take the slow path; it may be unlocking
                // right now, in which case we see Free and retry.
                if (word.compare_exchange_weak(seen, Contended, std::memory_order_relaxed, std::memory_order_relaxed)) {
                    waiters.push_back(std::move(node));
                    return;
                }
            } else {
                waiters.push_back(std::move(node));
                return;
            }
        }
    }
    node->complete(node, {}, make_guard(this));
}

void MutexState::unlock() {
    int expected = Locked;
    if (word.compare_exchange_strong(expected, Free, std::memory_order_release, std::memory_order_relaxed)) {
        return;
    }
    MutexWaitList::Ptr next;
    {
        std::lock_guard lock(mutex);
        next = waiters.pop_front();
        if (!next) {
            // Every waiter was cancelled.
            word.store(Free, std::memory_order_release);
            return;
        }
        if (waiters.empty()) {
            word.store(Locked, std::memory_order_relaxed);
        }
    }
    // Ownership passes to the oldest waiter; the mutex stays held.
    next->complete(next, {}, make_guard(this));
}

void MutexState::cancel_wait(MutexWaitList::Node* node) { cancel_in(mutex, waiters, node, AsyncMutex::Guard{}); }

}  // namespace detail

}  // namespace zenk::async

/*
 * Implements a mutex for coroutines and plain threads from one atomic word (Free, Locked,
 * Contended) and a first-in, first-out list of waiters under an inner std::mutex. Taking a free
 * mutex is one compare-exchange in try_acquire; otherwise enqueue marks the word Contended and
 * queues a node, and the holder's unlock passes ownership straight to the oldest node without
 * going through Free. Each Guard shares the MutexState, so the state can outlive the AsyncMutex.
 * The lock-check hooks are told who waits and who holds along the way.
 */
#include "zenk/async/async_mutex.hpp"

#include <condition_variable>
#include <string>

#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zenk::async {

namespace asio = boost::asio;
using detail::LockOwner;

namespace {

// A plain thread waiting in `lock_blocking`.
class BlockingWaitNode final : public detail::MutexWaitList::Node {
public:
    // May run on the waiting thread itself before it reaches wait, when enqueue finds the word
    // Free; done_ keeps that early wake-up from being lost.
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
    // The held record goes first: once state->unlock has run, another owner may hold the mutex,
    // and the checks would see two holders.
    detail::release_record(std::exchange(held_id_, 0));
    // Moving the state out empties this Guard before a waiter can run, makes a second unlock a
    // no-op, and keeps the MutexState alive until the call returns.
    std::shared_ptr<detail::MutexState> state = std::move(state_);
    state->unlock();
}

AsyncMutex::AsyncMutex(LockRank rank) : state_(std::make_shared<detail::MutexState>(rank)) {}

AsyncMutex::~AsyncMutex() = default;

LockRank AsyncMutex::rank() const { return state_->rank; }

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
    // Inside an Asio handler the owner stays unknown and nothing is recorded for it;
    // try_lock_in_task identifies the task by its cancellation state instead.
    LockOwner owner = lock_checks_enabled ? LockOwner::current_plain_thread() : LockOwner{};
    state_->check_order(owner);
    return state_->try_acquire(owner);
}

asio::awaitable<std::optional<AsyncMutex::Guard>> AsyncMutex::try_lock_in_task() {
    auto state = state_;
    LockOwner owner;
    if (lock_checks_enabled) {
        owner = LockOwner::of(co_await asio::this_coro::cancellation_state);
    }
    state->check_order(owner);
    co_return state->try_acquire(owner);
}

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
    detail::check_no_blocking_lock_held("async mutex lock");
    LockOwner owner;
    if (lock_checks_enabled) {
        owner = LockOwner::of(co_await asio::this_coro::cancellation_state);
    }
    state_->check_order(owner);
    if (auto guard = state_->try_acquire(owner)) {
        co_return std::move(*guard);
    }
    auto state = state_;  // the AsyncMutex object may go while we wait
    state->check_wait(owner);
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(boost::system::error_code, Guard)>(
        [](auto handler, std::shared_ptr<detail::MutexState> state, LockOwner owner) {
            auto node =
                detail::make_async_wait<Guard, detail::MutexWaiter>(state, std::move(handler), detail::NoFallback{});
            node->payload.owner = owner;
            state->enqueue(std::move(node));
        },
        asio::use_awaitable, state, owner);
}

AsyncMutex::Guard AsyncMutex::lock_blocking() {
    LockOwner owner;
    if (lock_checks_enabled) {
        owner = LockOwner::current_thread();
        if (detail::blocking_locks_held() != 0) {
            detail::report_lock_violation("taking " + std::string(lock_rank_name(state_->rank)) +
                                          " while holding a blocking lock");
        }
        state_->check_order(owner);
        // Noted even if the mutex turns out to be free, so that a later wait for this pool's jobs
        // can be judged by what they take.
        detail::note_blocking_take(state_.get(), state_->rank);
    }
    if (auto guard = state_->try_acquire(owner)) {
        return std::move(*guard);
    }
    state_->check_wait(owner);
    auto node = std::make_shared<BlockingWaitNode>();
    node->payload.owner = owner;
    state_->enqueue(node);
    return node->wait();
}

namespace detail {

MutexState::~MutexState() { forget_lock(this); }

std::optional<AsyncMutex::Guard> MutexState::try_acquire(const LockOwner& owner) {
    int expected = Free;
    if (!word.compare_exchange_strong(expected, Locked, std::memory_order_acquire, std::memory_order_relaxed)) {
        return std::nullopt;
    }
    return AsyncMutex::Guard(shared_from_this(), record_held_lock(owner, this, rank));
}

void MutexState::check_wait(const LockOwner& owner) const {
    // The word may change right after this read; only the diagnosis rests on it, since enqueue
    // looks again under the inner mutex.
    if (word.load(std::memory_order_relaxed) != Free) {
        check_lock_wait(owner, this, rank);
    }
}

AsyncMutex::Guard MutexState::grant(MutexWaiter& waiter) {
    release_record(std::exchange(waiter.wait_record, 0));
    return AsyncMutex::Guard(shared_from_this(), record_held_lock(waiter.owner, this, rank));
}

void MutexState::enqueue(MutexWaitList::Ptr node) {
    // Recorded before the node is queued: once it is in the list, another thread's unlock may
    // grant it and needs this id to release the wait record.
    node->payload.wait_record = record_lock_wait(node->payload.owner, this, rank);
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
                // Already Contended: the holder must take the slow path, which needs the inner
                // mutex held here, so it cannot miss this node.
                waiters.push_back(std::move(node));
                return;
            }
        }
    }
    node->complete(node, {}, grant(node->payload));
}

void MutexState::unlock() {
    int expected = Locked;
    // Succeeds only while nobody has queued; the release order publishes the holder's writes to
    // the next try_acquire.
    if (word.compare_exchange_strong(expected, Free, std::memory_order_release, std::memory_order_relaxed)) {
        return;
    }
    MutexWaitList::Ptr next;
    {
        std::lock_guard lock(mutex);
        next = waiters.pop_front();
        // The list can be empty here because cancel_wait removes nodes without touching the word.
        if (!next) {
            // Every waiter was cancelled.
            word.store(Free, std::memory_order_release);
            return;
        }
        // Example with waiters A and B: the first unlock grants A and leaves Contended for B; A's
        // unlock grants B, empties the list and stores Locked; B's unlock then takes the fast path
        // to Free.
        if (waiters.empty()) {
            word.store(Locked, std::memory_order_relaxed);
        }
    }
    // Ownership passes to the oldest waiter; the mutex stays held. A waiter
    // that cannot receive it hands it on (take_back).
    next->complete(next, {}, grant(next->payload));
}

// Whoever takes the node out of the list completes it. If unlock popped it first, remove yields
// nothing and the grant stands.
void MutexState::cancel_wait(MutexWaitList::Node* node) {
    MutexWaitList::Ptr owned;
    {
        std::lock_guard lock(mutex);
        owned = waiters.remove(node);
    }
    if (owned) {
        release_record(std::exchange(owned->payload.wait_record, 0));
        owned->complete(owned, asio::error::operation_aborted, AsyncMutex::Guard{});
    }
}

bool MutexState::take_back(AsyncMutex::Guard& guard) {
    // Unlocking the undelivered guard grants the mutex to the next waiter, or frees it if there is
    // none.
    guard.unlock();
    return true;
}

}  // namespace detail

}  // namespace zenk::async

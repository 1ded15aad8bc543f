/*
 * Tests that AsyncMutex grants ownership in order, to one holder at a time, and never loses it
 * when waits are cancelled, contexts are destroyed or the mutex object goes away. Most tests take
 * the lock with try_lock to force a waiter to queue, release it, then run the context to deliver
 * the grant. A final try_lock often shows that the mutex ended up free. Handlers bound to a
 * context run only when the test polls or drains it, which lets the tests look at the state
 * between grant and delivery.
 */
#include "zenk/async/async_mutex.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "test_support.hpp"

namespace zenk::async {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using testing::run;

TEST(AsyncMutexTest, TryLockFailsWhileHeldAndSucceedsAfterRelease) {
    AsyncMutex mutex;
    auto first = mutex.try_lock();
    ASSERT_TRUE(first.has_value());
    // The temporary optional is empty here; in the last check of this test it holds a guard that
    // is released at the end of the statement.
    EXPECT_FALSE(mutex.try_lock().has_value());
    first->unlock();
    EXPECT_FALSE(first->owns_lock());
    EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST(AsyncMutexTest, WaitersAreServedInTheOrderTheyAsked) {
    asio::io_context ctx;
    AsyncMutex mutex;
    std::vector<int> order;
    auto holder = mutex.try_lock();
    for (int i = 0; i < 5; ++i) {
        testing::spawn(ctx, [&, i]() -> asio::awaitable<void> {
            auto guard = co_await mutex.lock();
            order.push_back(i);
        });
    }
    ctx.poll();  // every waiter is queued now
    EXPECT_TRUE(order.empty());
    // One release is enough: each task's guard dies at the end of its coroutine and passes the
    // mutex to the next waiter.
    holder.reset();
    testing::drain(ctx);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST(AsyncMutexTest, NewcomerDoesNotOvertakeAGrantedWaiter) {
    // After unlock the oldest waiter owns the mutex even before it resumes.
    asio::io_context ctx;
    AsyncMutex mutex;
    auto holder = mutex.try_lock();
    bool got = false;
    // The guard parameter is unnamed but still owns the lock, so the mutex is released once the
    // handler's argument is destroyed.
    mutex.async_lock(asio::bind_executor(ctx, [&](error_code ec, AsyncMutex::Guard) { got = !ec; }));
    holder.reset();
    // Nothing has run `ctx` yet, so the handler is still undelivered and `got` is false; the mutex
    // must already count as taken.
    EXPECT_FALSE(mutex.try_lock().has_value());
    testing::drain(ctx);
    EXPECT_TRUE(got);
    EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST(AsyncMutexTest, WaitersOnSeveralContextsAndThreadsExcludeEachOther) {
    constexpr int rounds = 2000;
    // Shared with the plain threads, which a lost wake-up would leave
    // blocked for ever: the test gives up on them after a deadline.
    struct Shared {
        AsyncMutex mutex;
        // Deliberately not atomic: if two holders ever overlapped, increments could be lost and
        // the final total would be short.
        long counter = 0;  // guarded by `mutex` only
        std::atomic<bool> wrong_thread{false};
        std::atomic<int> plain_threads_done{0};
    };
    auto shared = std::make_shared<Shared>();

    auto worker = [shared](asio::io_context& ctx) {
        for (int t = 0; t < 4; ++t) {
            testing::spawn(ctx, [shared]() -> asio::awaitable<void> {
                for (int i = 0; i < rounds; ++i) {
                    auto guard = co_await shared->mutex.lock();
                    ++shared->counter;
                }
            });
        }
        // The worker runs its context on this same thread, so each resumption after a lock must
        // happen here, even if the unlock came from another thread.
        std::thread::id me = std::this_thread::get_id();
        testing::spawn(ctx, [shared, me]() -> asio::awaitable<void> {
            for (int i = 0; i < rounds; ++i) {
                auto guard = co_await shared->mutex.lock();
                if (std::this_thread::get_id() != me) {
                    shared->wrong_thread = true;
                }
                ++shared->counter;
            }
        });
        testing::drain(ctx);  // bounded
    };

    asio::io_context a;
    asio::io_context b;
    std::vector<std::thread> runtimes;
    runtimes.emplace_back([&] { worker(a); });
    runtimes.emplace_back([&] { worker(b); });
    std::vector<std::thread> plain;
    for (int t = 0; t < 2; ++t) {
        plain.emplace_back([shared] {
            for (int i = 0; i < rounds; ++i) {
                auto guard = shared->mutex.lock_blocking();
                ++shared->counter;
            }
            ++shared->plain_threads_done;
        });
    }
    // These are joined without a deadline because drain is bounded; the plain threads have no such
    // limit and are polled for instead.
    for (auto& t : runtimes) {
        t.join();
    }
    if (!testing::wait_until([&] { return shared->plain_threads_done == 2; })) {
        for (auto& t : plain) {
            t.detach();  // they own their share of the state
        }
        FAIL() << "a plain thread is still blocked in lock_blocking: a wake-up was lost";
    }
    for (auto& t : plain) {
        t.join();
    }
    // Each of 2 contexts runs 5 tasks and there are 2 plain threads, all doing 2000 rounds: 20000
    // + 4000 = 24000.
    EXPECT_EQ(shared->counter, 2 * 5 * rounds + 2 * rounds);
    EXPECT_FALSE(shared->wrong_thread);
    EXPECT_TRUE(shared->mutex.try_lock().has_value());
}

TEST(AsyncMutexTest, CancelledWaiterLeavesTheQueue) {
    asio::io_context ctx;
    AsyncMutex mutex;
    auto holder = mutex.try_lock();
    asio::cancellation_signal cancel;
    error_code cancelled_ec;
    // Starts as true so that the later check passes only if the handler ran and received an empty
    // guard.
    bool cancelled_owned = true;
    mutex.async_lock(asio::bind_cancellation_slot(
        cancel.slot(), asio::bind_executor(ctx, [&](error_code ec, AsyncMutex::Guard g) {
            cancelled_ec = ec;
            cancelled_owned = g.owns_lock();
        })));
    bool second = false;
    mutex.async_lock(asio::bind_executor(ctx, [&](error_code ec, AsyncMutex::Guard g) { second = !ec && g.owns_lock(); }));
    // The wait is cancelled while `holder` still owns the mutex, so no grant can compete with it.
    cancel.emit(asio::cancellation_type::terminal);
    ctx.poll();  // the second waiter keeps the context busy: run() would not return
    EXPECT_EQ(cancelled_ec, asio::error::operation_aborted);
    EXPECT_FALSE(cancelled_owned);
    EXPECT_FALSE(second);
    holder.reset();  // goes to the second waiter, not the cancelled one
    testing::drain(ctx);
    EXPECT_TRUE(second);
    EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST(AsyncMutexTest, ParallelGroupCancelsTheLosingLock) {
    AsyncMutex mutex;
    run([&]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        auto holder = mutex.try_lock();
        asio::steady_timer timer(ex, std::chrono::milliseconds(1));
        auto [order, lock_ec, guard, timer_ec] =
            co_await asio::experimental::make_parallel_group(mutex.async_lock(ex, asio::deferred),
                                                             timer.async_wait(asio::deferred))
                .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
        // The order array lists operations by completion: index 0 is the lock, 1 the timer. The
        // held mutex leaves the timer as the only possible winner.
        EXPECT_EQ(order[0], 1u);
        EXPECT_EQ(lock_ec, asio::error::operation_aborted);
        EXPECT_FALSE(guard.owns_lock());
        EXPECT_FALSE(timer_ec);
        holder.reset();
        auto again = co_await mutex.lock();  // not stuck behind the cancelled waiter
        EXPECT_TRUE(again.owns_lock());
    });
}

TEST(AsyncMutexTest, ParallelGroupLockWinsAndTimerIsCancelled) {
    AsyncMutex mutex;
    run([&]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        // An hour is far longer than the test should take, so the group finishes promptly only if
        // the lock wins and the timer is cancelled.
        asio::steady_timer timer(ex, std::chrono::hours(1));
        auto [order, lock_ec, guard, timer_ec] =
            co_await asio::experimental::make_parallel_group(mutex.async_lock(ex, asio::deferred),
                                                             timer.async_wait(asio::deferred))
                .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
        EXPECT_EQ(order[0], 0u);
        EXPECT_FALSE(lock_ec);
        EXPECT_TRUE(guard.owns_lock());
        EXPECT_EQ(timer_ec, asio::error::operation_aborted);
        // The guard from the group's result is still alive in this coroutine; the check after
        // run() sees it released.
        EXPECT_FALSE(mutex.try_lock().has_value());
    });
    EXPECT_TRUE(mutex.try_lock().has_value());
}

// Repeated 200 times on one mutex, since the interleaving of the two threads differs from round to
// round; a lock leaked in one round fails that round's last assertion.
TEST(AsyncMutexTest, CancellationRacingAGrantFromAnotherThreadCompletesOnce) {
    // The holder unlocks on another thread while the waiter's task cancels:
    // either outcome is fine, but exactly one, and the mutex ends up free.
    AsyncMutex mutex;
    for (int round = 0; round < 200; ++round) {
        asio::io_context ctx;
        auto holder = mutex.try_lock();
        ASSERT_TRUE(holder.has_value());
        asio::cancellation_signal cancel;
        int completions = 0;
        AsyncMutex::Guard result;
        mutex.async_lock(asio::bind_cancellation_slot(cancel.slot(), asio::bind_executor(ctx, [&](error_code ec, AsyncMutex::Guard g) {
                                                          ++completions;
                                                          // Error and ownership must exclude each other:
                                                          // success brings an owning guard, cancellation an
                                                          // empty one.
                                                          EXPECT_EQ(!ec, g.owns_lock());
                                                          result = std::move(g);
                                                      })));
        std::thread releaser([&] { holder.reset(); });
        // Emitted on the test's thread while the releaser may be granting the lock to the same
        // waiter.
        cancel.emit(asio::cancellation_type::terminal);
        releaser.join();
        testing::drain(ctx);
        EXPECT_EQ(completions, 1);
        // If the grant won, this frees the mutex; if the cancellation won, `result` is an empty
        // guard and the mutex was freed by the releaser.
        result.unlock();
        ASSERT_TRUE(mutex.try_lock().has_value()) << "round " << round;
    }
}

TEST(AsyncMutexTest, GrantToAContextThatNeverRunsIsReleased) {
    AsyncMutex mutex;
    auto holder = mutex.try_lock();
    {
        asio::io_context gone;
        // The handler must be destroyed without being called, hence the FAIL in its body.
        mutex.async_lock(asio::bind_executor(gone, [](error_code, AsyncMutex::Guard) { FAIL(); }));
        holder.reset();  // granted to the waiter: posted to `gone`
        EXPECT_FALSE(mutex.try_lock().has_value());
    }  // `gone` is destroyed with the grant unrun
    // Destroying the context destroyed the queued completion together with its guard, which gave
    // the lock back.
    EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST(AsyncMutexTest, WaitingLockKeepsItsContextRunning) {
    // A task waiting for a lock held by a plain thread must not let run() return.
    AsyncMutex mutex;
    auto holder = mutex.try_lock();
    asio::io_context ctx;
    bool got = false;
    testing::spawn(ctx, [&]() -> asio::awaitable<void> {
        auto guard = co_await mutex.lock();
        got = true;
    });
    ctx.poll();  // the task is queued for the lock now
    // poll() stops a context that has run out of work: the wait must count as work.
    EXPECT_FALSE(ctx.stopped());
    // The release comes from a thread outside the context, so only the pending wait can keep drain
    // from returning before the grant arrives.
    std::thread releaser([&] { holder.reset(); });
    testing::drain(ctx);
    releaser.join();
    EXPECT_TRUE(got);
}

TEST(AsyncMutexTest, GuardAndPendingLockOutliveTheMutexObject) {
    // Guards and waits own a share of the mutex: destroying the AsyncMutex
    // object while they exist leaves them working.
    asio::io_context ctx;
    std::optional<AsyncMutex> mutex(std::in_place);
    auto holder = mutex->try_lock();
    AsyncMutex::Guard waited;
    mutex->async_lock(asio::bind_executor(ctx, [&](error_code ec, AsyncMutex::Guard g) {
        EXPECT_FALSE(ec);
        waited = std::move(g);
    }));
    // From here only `holder` and the queued wait keep the shared state alive; the release below
    // must still find and grant the waiter.
    mutex.reset();
    holder.reset();
    testing::drain(ctx);
    EXPECT_TRUE(waited.owns_lock());
    waited.unlock();
}

}  // namespace
}  // namespace zenk::async

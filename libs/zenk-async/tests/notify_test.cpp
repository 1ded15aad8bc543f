/*
 * Exercises the ways a task is told to look again: a broadcast that stores nothing, an event that
 * keeps one pending signal, and adapters that turn timer expiry and socket readiness into such
 * signals. A waiter on the broadcast takes a ticket, then looks at its data, then waits on the
 * ticket, so a change in between is noticed. Several sources can share one event, so a woken task
 * polls each source in turn and waits again only when none has anything. Other tests cover
 * cancellation, signals from other threads, and the variants that resume a waiter before the call
 * returns.
 */
#include "zenk/async/notify.hpp"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "zenk/async/blocking_lock.hpp"
#include "zenk/async/channel.hpp"
#include "zenk/async/wake_sources.hpp"

namespace zenk::async {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using testing::run;

TEST(NotifyTest, WakesEveryRegisteredWaiterAndKeepsNoPermit) {
    asio::io_context ctx;
    Notify notify;
    notify.notify_all();  // nobody registered: forgotten
    int woken = 0;
    for (int i = 0; i < 3; ++i) {
        // Only a successful wake adds one; a wait that ended with an error would add zero.
        notify.async_wait(notify.prepare(), asio::bind_executor(ctx, [&](error_code ec) { woken += !ec; }));
    }
    // Runs whatever is ready without blocking. Had the early notification been kept as a permit, a
    // waiter would complete here and the count would not be 0.
    ctx.poll();
    EXPECT_EQ(woken, 0);
    notify.notify_all();
    testing::drain(ctx);
    EXPECT_EQ(woken, 3);
}

TEST(NotifyTest, NotificationBetweenLookAndWaitIsNotMissed) {
    Notify notify;
    run([&]() -> asio::awaitable<void> {
        // Registration happens here and not at the wait. If the wait counted only later
        // notifications, this test would hang.
        auto ticket = notify.prepare();
        notify.notify_all();  // happens after the look, before the wait
        co_await notify.wait(ticket);
    });
}

TEST(NotifyTest, CancelledWaiterIsNotWoken) {
    asio::io_context ctx;
    Notify notify;
    asio::cancellation_signal cancel;
    std::vector<error_code> results;
    notify.async_wait(notify.prepare(), asio::bind_cancellation_slot(cancel.slot(), asio::bind_executor(ctx, [&](error_code ec) {
                                                                         results.push_back(ec);
                                                                     })));
    // The cancellation comes first, so the notification that follows must find no waiter. The
    // single aborted result also shows that the handler is not called a second time.
    cancel.emit(asio::cancellation_type::terminal);
    notify.notify_all();
    testing::drain(ctx);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], asio::error::operation_aborted);
}

TEST(NotifyTest, ProducerThreadAndWaitingReaderNeverLoseAnUpdate) {
    // The reader follows the "register before you look" loop against a
    // counter guarded by a blocking mutex; the writer notifies after each
    // increment from another thread.
    constexpr int updates = 3000;
    Notify notify;
    Guarded<int> counter(0);
    std::thread writer([&] {
        for (int i = 0; i < updates; ++i) {
            // The change must come before the notification. The other way round, the reader could
            // wake, still see the old count and, after the last update, sleep for good.
            counter.with([](int& c) { ++c; });
            notify.notify_all();
        }
    });
    run([&]() -> asio::awaitable<void> {
        int seen = 0;
        while (seen < updates) {
            // Taken before the read: if the reader sees 5 and the writer then makes it 6 and
            // notifies, the ticket already covers that notification and the wait returns.
            auto ticket = notify.prepare();
            int now = counter.with([](int c) { return c; });
            // One look may cover many increments, so the reader compares values instead of
            // counting wakes. After progress it drops the ticket and takes a new one before
            // looking again.
            if (now > seen) {
                seen = now;
                continue;
            }
            co_await notify.wait(ticket);
        }
    });
    // The reader may finish as soon as it sees the last increment, while the writer is still
    // inside its last notify_all. The join keeps the notifier alive until that call is over.
    writer.join();
}

TEST(NotifyTest, ParallelGroupCancelsTheWaitCleanly) {
    Notify notify;
    run([&]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        asio::steady_timer timer(ex, std::chrono::milliseconds(1));
        // With deferred, neither operation starts until the group launches both. wait_for_one then
        // cancels the other as soon as one completes, and the group finishes only when both have
        // ended.
        auto [order, wait_ec, timer_ec] =
            co_await asio::experimental::make_parallel_group(notify.async_wait(ex, notify.prepare(), asio::deferred),
                                                             timer.async_wait(asio::deferred))
                .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
        // The order array lists operations by position in the order they completed, so 1 in front
        // means that the timer, the second argument, finished first.
        EXPECT_EQ(order[0], 1u);
        EXPECT_EQ(wait_ec, asio::error::operation_aborted);
        notify.notify_all();  // nothing left to wake
    });
}

TEST(NotifyTest, SignalsRegisteredWakeEvents) {
    Notify notify;
    WakeEvent wake;
    notify.add_wake_event(wake);
    notify.notify_all();
    // This also empties the event, so the check after the removal sees only what the second
    // notification did.
    EXPECT_TRUE(wake.try_consume());
    notify.remove_wake_event(wake);
    notify.notify_all();
    EXPECT_FALSE(wake.try_consume());
}

TEST(NotifyTest, NotifyHereRunsThisThreadsWaitersInsideTheCall) {
    // From a handler on the waiters' runtime, notify_all_here runs a waiter
    // and a wake event's task before it returns (the task may drop its own
    // event as it runs); notify_all leaves them to the runtime's next turn.
    run([&]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        Notify notify;
        WakeEvent wake;
        notify.add_wake_event(wake);
        bool waiter_ran = false;
        bool wake_task_ran = false;
        // A coroutine lambda reaches its captures through the closure object, so the closures are
        // named locals that outlive the suspended tasks.
        auto waiter = [&]() -> asio::awaitable<void> {
            co_await notify.wait(notify.prepare());
            waiter_ran = true;
        };
        auto wake_task = [&]() -> asio::awaitable<void> {
            co_await wake.async_wait(asio::use_awaitable);
            wake_task_ran = true;
            notify.remove_wake_event(wake);
        };
        // A spawned task runs at once up to its first wait.
        asio::co_spawn(ex, waiter(), asio::detached);
        asio::co_spawn(ex, wake_task(), asio::detached);
        // Starts as true so that the check below fails if the posted handler never ran.
        bool later_inside = true;
        asio::post(ex, [&] {
            notify.notify_all();
            later_inside = waiter_ran;
        });
        // Queued behind the handler above, so this task resumes only after the handler has run.
        co_await asio::post(ex, asio::use_awaitable);
        EXPECT_FALSE(later_inside);
        // The waiters may need several turns to resume. The limit makes a lost wake fail the
        // assertion below instead of hanging the test.
        for (int turn = 0; turn < 10 && !(waiter_ran && wake_task_ran); ++turn) {
            co_await asio::post(ex, asio::use_awaitable);
        }
        ZENK_CO_ASSERT_TRUE(waiter_ran && wake_task_ran);

        waiter_ran = false;
        wake_task_ran = false;
        // The wake task removed the event in the first round, so it has to be registered again.
        notify.add_wake_event(wake);
        asio::co_spawn(ex, waiter(), asio::detached);
        asio::co_spawn(ex, wake_task(), asio::detached);
        bool waiter_inside = false;
        bool wake_task_inside = false;
        asio::post(ex, [&] {
            notify.notify_all_here();
            // The flags are copied inside the handler because they would become true later anyway;
            // only their value right after the call shows that the waiters ran within it.
            waiter_inside = waiter_ran;
            wake_task_inside = wake_task_ran;
        });
        co_await asio::post(ex, asio::use_awaitable);
        EXPECT_TRUE(waiter_inside);
        EXPECT_TRUE(wake_task_inside);
        // The task took its event away: the next notification leaves it alone.
        notify.notify_all_here();
        EXPECT_FALSE(wake.try_consume());
    });
}

TEST(WakeEventTest, KeepsOnePendingSignal) {
    WakeEvent wake;
    wake.signal();
    wake.signal();
    // Two signals with no wait between them merge into one, so the first consume succeeds and the
    // second finds nothing.
    EXPECT_TRUE(wake.try_consume());
    EXPECT_FALSE(wake.try_consume());
}

TEST(WakeEventTest, CancelledWaitDoesNotSwallowALaterSignal) {
    asio::io_context ctx;
    WakeEvent wake;
    asio::cancellation_signal cancel;
    std::vector<error_code> results;
    wake.async_wait(asio::bind_cancellation_slot(cancel.slot(), asio::bind_executor(ctx, [&](error_code ec) {
                                                     results.push_back(ec);
                                                 })));
    cancel.emit(asio::cancellation_type::terminal);
    wake.signal();  // must stay pending for the next wait, not go to the dead one
    testing::drain(ctx);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], asio::error::operation_aborted);
    EXPECT_TRUE(wake.try_consume());
}

TEST(WakeEventTest, BiasedSelectServesSourcesInTheirFixedOrder) {
    // Two channels signal one event; the task always drains the first before
    // looking at the second, whatever the order the values arrived in.
    auto [high_tx, high_rx] = unbounded_channel<int>();
    auto [low_tx, low_rx] = unbounded_channel<int>();
    WakeEvent wake;
    // The event tells only that something happened, not which channel it came from, so the task
    // has to ask both.
    high_rx.set_wake_event(wake);
    low_rx.set_wake_event(wake);
    ASSERT_TRUE(low_tx.send(1));
    ASSERT_TRUE(high_tx.send(2));
    ASSERT_TRUE(low_tx.send(3));
    ASSERT_TRUE(high_tx.send(4));
    { auto gone = std::move(high_tx); }
    { auto gone = std::move(low_tx); }
    std::vector<int> served;
    run([&]() -> asio::awaitable<void> {
        bool high_open = true;
        bool low_open = true;
        while (high_open || low_open) {
            // Each served value restarts the loop here, so the low channel is looked at only when
            // the high one is empty or closed. Traced: 2 and 4 from high, then 1 and 3 from low.
            if (auto v = high_rx.try_recv()) {
                served.push_back(*v);
                continue;
            } else if (v.error() == TryRecvError::Closed) {
                // The senders are gone before the loop starts, yet 2 and 4 are still served: a
                // channel reports Closed only after its queued values are taken.
                high_open = false;
            }
            if (auto v = low_rx.try_recv()) {
                served.push_back(*v);
                continue;
            } else if (v.error() == TryRecvError::Closed) {
                low_open = false;
            }
            // Once both channels are closed no sender is left to signal, so another wait would
            // never end.
            if (high_open || low_open) {
                co_await wake.wait();
            }
        }
    });
    EXPECT_EQ(served, (std::vector<int>{2, 4, 1, 3}));
}

TEST(WakeEventTest, SignalFromAnotherThreadWakesTheTask) {
    WakeEvent wake;
    run([&]() -> asio::awaitable<void> {
        // The lambda holds its own copy of the event, and signalling the copy wakes the waiter on
        // the original: copies share one state.
        std::thread signaller([wake] { wake.signal(); });
        co_await wake.wait();
        // A std::thread must be joined before it is destroyed, or the program terminates.
        signaller.join();
    });
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds delay) {
    // The timer lives in the coroutine frame, so it stays alive until its wait completes.
    asio::steady_timer timer(co_await asio::this_coro::executor, delay);
    co_await timer.async_wait(asio::use_awaitable);
}

TEST(WakeSourcesTest, TimerSignalsOncePerExpiry) {
    run([&]() -> asio::awaitable<void> {
        WakeEvent wake;
        TimerWake timer(co_await asio::this_coro::executor, wake);
        EXPECT_FALSE(timer.try_take());
        timer.expires_after(std::chrono::milliseconds(1));
        EXPECT_TRUE(timer.armed());
        // The wait uses up the signal, but the expiry is recorded separately in the timer and must
        // still be taken with try_take.
        co_await wake.wait();
        EXPECT_FALSE(timer.armed());
        EXPECT_TRUE(timer.try_take());
        EXPECT_FALSE(timer.try_take());
        timer.expires_after(std::chrono::milliseconds(1));  // armed again
        // The earlier signal is already used up, so only the second expiry can end this wait.
        co_await wake.wait();
        EXPECT_TRUE(timer.try_take());
    });
}

TEST(WakeSourcesTest, ReplacedCancelledOrDestroyedTimersStayQuiet) {
    run([&]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        WakeEvent wake;
        TimerWake replaced(ex, wake);
        replaced.expires_after(std::chrono::milliseconds(1));
        // Setting a new deadline replaces the old one, so the expiry after one millisecond must
        // not be reported.
        replaced.expires_after(std::chrono::hours(1));
        TimerWake cancelled(ex, wake);
        cancelled.expires_after(std::chrono::milliseconds(1));
        cancelled.cancel();
        {
            TimerWake destroyed(ex, wake);
            destroyed.expires_after(std::chrono::milliseconds(1));
        }
        co_await sleep_for(std::chrono::milliseconds(20));  // long past every short deadline
        // All three timers share this event, so one check covers them all, including the destroyed
        // one, which can no longer be asked.
        EXPECT_FALSE(wake.try_consume());
        EXPECT_FALSE(replaced.try_take());
        EXPECT_FALSE(cancelled.try_take());
        replaced.cancel();
    });
}

// A connected pair of local stream sockets: what the test writes, and what
// the adapter under test reads.
struct LocalPair {
    explicit LocalPair(const asio::any_io_executor& ex) : writer(ex), reader(ex) {
        // Opens and connects both sockets; this overload throws on failure, so a constructed pair
        // is connected.
        asio::local::connect_pair(writer, reader);
    }
    asio::local::stream_protocol::socket writer;
    asio::local::stream_protocol::socket reader;
};

TEST(WakeSourcesTest, SocketReadinessSignalsOnceUntilArmedAgain) {
    run([&]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        LocalPair sockets(ex);
        auto& [writer, reader] = sockets;
        WakeEvent wake;
        ReadyWake readable(reader, wake);
        readable.arm();
        EXPECT_FALSE(readable.try_take());
        asio::write(writer, asio::buffer("x", 1));
        co_await wake.wait();
        EXPECT_TRUE(readable.try_take());
        EXPECT_FALSE(readable.try_take());
        char byte = 0;
        // The byte is still there to read: the adapter reports readiness and leaves the data to
        // its user.
        EXPECT_EQ(reader.read_some(asio::buffer(&byte, 1)), 1u);
        readable.arm();  // nothing to read now: no signal
        co_await sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(wake.try_consume());
        writer.close();  // end of stream counts as readiness
        // No new arm is needed, since the one above has not fired yet; closing the writer
        // completes it.
        co_await wake.wait();
        EXPECT_TRUE(readable.try_take());
    });
}

TEST(WakeSourcesTest, SignalHereResumesAWaiterOfThisThreadInsideTheCall) {
    // From a handler on the waiter's own runtime the waiter runs inside the
    // call; from another thread it is resumed on its runtime's thread.
    bool resumed = false;
    bool resumed_inside = false;
    std::thread::id resumed_on;
    std::thread::id runtime_thread;
    run([&]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        runtime_thread = std::this_thread::get_id();
        WakeEvent wake;
        auto waiter = [&]() -> asio::awaitable<void> {
            co_await wake.async_wait(asio::use_awaitable);
            resumed = true;
            resumed_on = std::this_thread::get_id();
        };
        // A spawned task runs at once up to its first wait.
        asio::co_spawn(ex, waiter(), asio::detached);
        ZENK_CO_ASSERT_TRUE(!resumed);
        asio::post(ex, [&] {
            wake.signal_here();
            // Copied before the handler returns, since a later resume would set the same flag.
            resumed_inside = resumed;
        });
        co_await asio::post(ex, asio::use_awaitable);  // after the handler above
        EXPECT_TRUE(resumed_inside);

        resumed = false;
        asio::co_spawn(ex, waiter(), asio::detached);
        std::thread([&] { wake.signal_here(); }).join();
        // This task still occupies the runtime's thread, so the waiter cannot have run yet, even
        // though signal_here has returned on the other thread.
        EXPECT_FALSE(resumed);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!resumed && std::chrono::steady_clock::now() < deadline) {
            // Gives up the thread for a turn so that the waiter can run; the five-second deadline
            // turns a lost wake into a failure instead of a hang.
            co_await asio::post(ex, asio::use_awaitable);
        }
        EXPECT_TRUE(resumed);
        EXPECT_EQ(resumed_on, runtime_thread);
        // With nobody waiting the signal stays pending.
        wake.signal_here();
        EXPECT_TRUE(wake.try_consume());
    });
}

TEST(WakeSourcesTest, BiasedSelectOverASocketAChannelAndATimer) {
    // All three are ready before the task looks: it serves them in its fixed
    // order, one per turn, however they arrived.
    std::vector<std::string> served;
    run([&]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        LocalPair sockets(ex);
        auto& [writer, reader] = sockets;
        WakeEvent wake;
        auto [tx, rx] = unbounded_channel<int>();
        rx.set_wake_event(wake);
        ReadyWake readable(reader, wake);
        TimerWake tick(ex, wake);
        tick.expires_after(std::chrono::milliseconds(1));
        ZENK_CO_ASSERT_TRUE(tx.send(1).has_value());
        readable.arm();
        asio::write(writer, asio::buffer("x", 1));
        // Long enough for the timer to expire and the socket's readiness to be noticed, so all
        // three sources are ready at the first look.
        co_await sleep_for(std::chrono::milliseconds(20));
        while (served.size() < 3) {
            // The socket was written after the channel send but is served first. It is not armed
            // again, so the next turn falls through to the channel, and the one after that to the
            // timer.
            if (readable.try_take()) {
                char byte = 0;
                reader.read_some(asio::buffer(&byte, 1));
                served.emplace_back("socket");
                continue;
            }
            if (rx.try_recv()) {
                served.emplace_back("channel");
                continue;
            }
            if (tick.try_take()) {
                served.emplace_back("timer");
                continue;
            }
            // Reached only when all three had nothing. The event keeps a single pending signal for
            // all the sources, so waiting after serving just one could leave the others unserved.
            co_await wake.wait();
        }
    });
    EXPECT_EQ(served, (std::vector<std::string>{"socket", "channel", "timer"}));
}

}  // namespace
}  // namespace zenk::async

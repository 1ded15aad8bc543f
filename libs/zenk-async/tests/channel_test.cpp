/*
 * Exercises the unbounded and bounded channels and the oneshot, on one thread for exact results
 * and on several for totals and order. Both ends share a queue, and the lifetime of the ends
 * decides when it closes: a receiver sees Closed only after the last sender is gone and the queue
 * is empty, while a sender fails as soon as the receiver is gone. Tests drop an end by moving it
 * into a local of a short block, resetting its owner, or letting a thread's closure own it.
 * Cancelled operations must neither take nor add a value.
 */
#include "zenk/async/channel.hpp"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "zenk/async/oneshot.hpp"

namespace zenk::async {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using testing::run;

TEST(ChannelTest, ValuesArriveInOrderAndCloseAfterTheLastSender) {
    auto [tx, rx] = unbounded_channel<int>();
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty);
    auto tx2 = tx;
    ASSERT_TRUE(tx.send(1));
    ASSERT_TRUE(tx2.send(2));
    ASSERT_TRUE(tx.send(3));
    { auto gone = std::move(tx); }
    EXPECT_EQ(rx.try_recv().value(), 1);
    { auto gone = std::move(tx2); }
    // Closed only once drained.
    EXPECT_EQ(rx.try_recv().value(), 2);
    // Both senders are gone by now, yet what they queued still comes out before the close is
    // reported.
    EXPECT_EQ(rx.try_recv().value(), 3);
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Closed);
}

// A receiver that looks without waiting finds what another thread sent,
// and the close, once the wake-up of each has come.
TEST(ChannelTest, TryRecvFindsWhatAnotherThreadSentOnceWoken) {
    auto [tx, rx] = unbounded_channel<int>();
    WakeEvent wake;
    rx.set_wake_event(wake);
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty);
    for (int i = 0; i < 200; ++i) {
        // Joined before anything is read, so the send is complete and a failed try_recv could not
        // be blamed on timing.
        std::thread sender([&tx, i] { ASSERT_TRUE(tx.send(i)); });
        sender.join();
        // Consuming the signal in each round keeps a leftover one from passing for the wake-up of
        // the next send.
        ASSERT_TRUE(wake.try_consume());
        ASSERT_EQ(rx.try_recv().value(), i);
        EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty);
    }
    // The lambda is mutable because it moves its capture into a local, which makes the last sender
    // die on that thread.
    std::thread closer([sender = std::move(tx)]() mutable { auto gone = std::move(sender); });
    closer.join();
    ASSERT_TRUE(wake.try_consume());
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Closed);
}

TEST(ChannelTest, SendFailsOnceTheReceiverIsGoneAndQueuedValuesAreDropped) {
    auto [tx, rx] = unbounded_channel<std::shared_ptr<int>>();
    auto value = std::make_shared<int>(7);
    ASSERT_TRUE(tx.send(value));
    EXPECT_FALSE(tx.is_closed());
    { auto gone = std::move(rx); }
    EXPECT_TRUE(tx.is_closed());
    // The queued copy had raised the count to 2. It is released when the receiver goes, although
    // tx still refers to the channel.
    EXPECT_EQ(value.use_count(), 1);
    EXPECT_EQ(tx.send(value).error(), SendError::Closed);
}

TEST(ChannelTest, MovedFromSenderCountsAsClosed) {
    auto [tx, rx] = unbounded_channel<int>();
    auto bounded = bounded_channel<int>(1);
    auto moved = std::move(tx);
    auto moved_bounded = std::move(bounded.first);
    // Asked after the move on purpose: a sender without a channel has to answer closed, while the
    // one that took over stays open.
    EXPECT_TRUE(tx.is_closed());
    EXPECT_TRUE(bounded.first.is_closed());
    EXPECT_FALSE(moved.is_closed());
    EXPECT_FALSE(moved_bounded.is_closed());
}

TEST(ChannelTest, RecvWaitsForAValueFromAnotherThread) {
    auto [tx, rx] = unbounded_channel<int>();
    run([&]() -> asio::awaitable<void> {
        std::thread sender([tx = std::move(tx)] { (void)tx.send(42); });
        auto id = std::this_thread::get_id();
        auto value = co_await rx.recv();
        // The value comes from the sender's thread, but the coroutine has to resume on the thread
        // that runs its own executor.
        EXPECT_EQ(std::this_thread::get_id(), id);
        EXPECT_EQ(value, 42);
        sender.join();
        EXPECT_EQ(co_await rx.recv(), std::nullopt);  // the sender thread dropped the last sender
    });
}

TEST(ChannelTest, ManyProducersLoseNothingAndKeepTheirOwnOrder) {
    constexpr int producers = 4;
    constexpr int per_producer = 5000;
    auto [tx, rx] = unbounded_channel<std::pair<int, int>>();
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        // Each thread has its own copy of tx. With the original dropped below, the channel closes
        // when the last producer ends, and that ends the receive loop.
        threads.emplace_back([p, tx = tx] {
            for (int i = 0; i < per_producer; ++i) {
                ASSERT_TRUE(tx.send({p, i}));
            }
        });
    }
    { auto gone = std::move(tx); }
    // The next number expected from each producer. Producers may interleave freely, but each one's
    // own values have to come as 0, 1, 2 and so on.
    std::vector<int> next(producers, 0);
    int total = 0;
    run([&]() -> asio::awaitable<void> {
        while (auto item = co_await rx.recv()) {
            EXPECT_EQ(item->second, next[item->first]++);
            ++total;
        }
    });
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(total, producers * per_producer);
}

TEST(ChannelTest, CancelledRecvTakesNothing) {
    asio::io_context ctx;
    auto [tx, rx] = unbounded_channel<int>();
    asio::cancellation_signal cancel;
    error_code got_ec;
    // Starts with a value, so that finding nullopt at the end proves the handler has run and
    // stored it.
    std::optional<int> got = 0;
    rx.async_recv(asio::bind_cancellation_slot(cancel.slot(), asio::bind_executor(ctx, [&](error_code ec, std::optional<int> v) {
                                                   got_ec = ec;
                                                   got = v;
                                               })));
    // Cancelled before the send, though the handler only runs in drain. The value 5 arrives in
    // between and must stay queued rather than go to the finished receive.
    cancel.emit(asio::cancellation_type::terminal);
    ASSERT_TRUE(tx.send(5));
    testing::drain(ctx);
    EXPECT_EQ(got_ec, asio::error::operation_aborted);
    EXPECT_EQ(got, std::nullopt);
    EXPECT_EQ(rx.try_recv().value(), 5);
}

TEST(ChannelTest, RecvRacingATimerInAParallelGroupLosesNoMessage) {
    // A sender thread sends while the receiving task repeatedly races recv
    // against a short timer; a value is either in the group's result or still
    // queued, never lost.
    constexpr int count = 2000;
    auto [tx, rx] = unbounded_channel<int>();
    std::thread sender([tx = std::move(tx)] {
        for (int i = 0; i < count; ++i) {
            (void)tx.send(i);
            if (i % 16 == 0) {
                std::this_thread::yield();
            }
        }
    });
    std::vector<int> received;
    run([&]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        asio::steady_timer timer(ex);
        for (;;) {
            timer.expires_after(std::chrono::microseconds(50));
            // wait_for_one cancels the slower operation, but that one may already have completed.
            // A receive can therefore carry a value even when the timer is listed first.
            auto [order, recv_ec, value, timer_ec] =
                co_await asio::experimental::make_parallel_group(rx.async_recv(ex, asio::deferred),
                                                                 timer.async_wait(asio::deferred))
                    .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
            // An error without a value means the timer won and the loop goes on. No error and no
            // value is the end of the channel.
            if (!recv_ec && !value) {
                break;  // closed and drained
            }
            // Decided by the value and not by order[0]; going by the order would drop a value
            // received just as the timer fired.
            if (value) {
                received.push_back(*value);
            }
        }
    });
    sender.join();
    ASSERT_EQ(received.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Together with the size check this rules out lost, repeated and reordered values.
        ASSERT_EQ(received[i], i);
    }
}

TEST(ChannelTest, WakeEventIsSignalledBySendAndByClose) {
    auto [tx, rx] = unbounded_channel<int>();
    WakeEvent wake;
    rx.set_wake_event(wake);
    EXPECT_FALSE(wake.try_consume());
    ASSERT_TRUE(tx.send(1));
    EXPECT_TRUE(wake.try_consume());
    // One send leaves one signal, and consuming it clears it.
    EXPECT_FALSE(wake.try_consume());
    { auto gone = std::move(tx); }
    EXPECT_TRUE(wake.try_consume());
}

TEST(BoundedChannelTest, TrySendReportsFullAtCapacity) {
    auto [tx, rx] = bounded_channel<int>(2);
    EXPECT_TRUE(tx.try_send(1));
    EXPECT_TRUE(tx.try_send(2));
    EXPECT_EQ(tx.try_send(3).error(), SendError::Full);
    EXPECT_EQ(rx.try_recv().value(), 1);
    // Taking one value made room for one. The refused 3 was not queued, so sending it again does
    // not duplicate it.
    EXPECT_TRUE(tx.try_send(3));
    { auto gone = std::move(rx); }
    // The queue was full when the receiver went, yet the answer is Closed: waiting for room would
    // be pointless.
    EXPECT_EQ(tx.try_send(4).error(), SendError::Closed);
}

TEST(BoundedChannelTest, WaitingSendersAreAdmittedInOrder) {
    asio::io_context ctx;
    auto [tx, rx] = bounded_channel<int>(1);
    ASSERT_TRUE(tx.try_send(0));
    std::vector<int> accepted;
    for (int i = 1; i <= 3; ++i) {
        // i is captured by value because the handlers run in drain, after the loop variable is
        // gone.
        tx.async_send(i, asio::bind_executor(ctx, [&, i](error_code ec, bool ok) {
            EXPECT_FALSE(ec);
            if (ok) {
                accepted.push_back(i);
            }
        }));
    }
    // A later try_send may not overtake the waiting senders.
    EXPECT_EQ(rx.try_recv().value(), 0);
    // Taking 0 let the waiting 1 into the only slot at once, inside try_recv, so the channel is
    // full again. No handler has run yet.
    EXPECT_EQ(tx.try_send(99).error(), SendError::Full);
    EXPECT_EQ(rx.try_recv().value(), 1);
    EXPECT_EQ(rx.try_recv().value(), 2);
    EXPECT_EQ(rx.try_recv().value(), 3);
    testing::drain(ctx);
    EXPECT_EQ(accepted, (std::vector<int>{1, 2, 3}));
}

TEST(BoundedChannelTest, WaitingSenderIsAdmittedOnceHalfTheQueueDrained) {
    asio::io_context ctx;
    auto [tx, rx] = bounded_channel<int>(4);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(tx.try_send(i));
    }
    bool accepted = false;
    // The queue is full with 0 to 3, so this send waits. Room for one is not enough to admit it:
    // the queue has to fall to half its capacity of 4, that is to 2.
    tx.async_send(4, asio::bind_executor(ctx, [&](error_code, bool ok) { accepted = ok; }));
    EXPECT_EQ(rx.try_recv().value(), 0);
    EXPECT_EQ(rx.size(), 3u);  // three queued: the sender still waits
    EXPECT_EQ(rx.try_recv().value(), 1);
    EXPECT_EQ(rx.size(), 3u);  // two queued: the sender's value went in
    testing::drain(ctx);
    EXPECT_TRUE(accepted);
    // The admitted value 4 queues behind 2 and 3.
    for (int i = 2; i <= 4; ++i) {
        EXPECT_EQ(rx.try_recv().value(), i);
    }
}

TEST(BoundedChannelTest, CancelledSendLeavesTheChannelUnchanged) {
    asio::io_context ctx;
    auto [tx, rx] = bounded_channel<int>(1);
    ASSERT_TRUE(tx.try_send(0));
    asio::cancellation_signal cancel;
    error_code send_ec;
    tx.async_send(1, asio::bind_cancellation_slot(cancel.slot(), asio::bind_executor(ctx, [&](error_code ec, bool) { send_ec = ec; })));
    cancel.emit(asio::cancellation_type::terminal);
    testing::drain(ctx);
    EXPECT_EQ(send_ec, asio::error::operation_aborted);
    // Taking 0 frees the only slot. If the cancelled send were still waiting, its 1 would move in
    // now and the next try_recv would find it.
    EXPECT_EQ(rx.try_recv().value(), 0);
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty);
}

TEST(BoundedChannelTest, WaitingSenderFailsWhenTheReceiverGoes) {
    auto [tx, rx] = bounded_channel<int>(1);
    ASSERT_TRUE(tx.try_send(0));
    // An optional lets the receiver be destroyed at a chosen moment.
    std::optional<Receiver<int>> receiver(std::move(rx));
    run([&]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        // Posted, so that the send below can already be waiting on the full channel when the
        // receiver goes; the loss has to wake it.
        asio::post(ex, [&] { receiver.reset(); });
        auto result = co_await tx.send(1);
        EXPECT_EQ(result.error(), SendError::Closed);
    });
}

TEST(BoundedChannelTest, ProducersOnSeveralThreadsBlockAndResume) {
    constexpr int producers = 3;
    constexpr int per_producer = 2000;
    auto [tx, rx] = bounded_channel<int>(4);
    std::vector<std::thread> threads;
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    for (int p = 0; p < producers; ++p) {
        // Held by pointer, so each context keeps its address as the vector grows while running
        // threads refer to it. The vector also outlives the joins below.
        contexts.push_back(std::make_unique<asio::io_context>());
        threads.emplace_back([&ctx = *contexts.back(), tx = tx] {
            testing::run_on(ctx, [&]() -> asio::awaitable<void> {
                for (int i = 0; i < per_producer; ++i) {
                    // With room for four values and three producers, senders suspend again and
                    // again and are resumed by the receiver's thread.
                    EXPECT_TRUE(co_await tx.send(i));
                }
            });
        });
    }
    { auto gone = std::move(tx); }
    long sum = 0;
    int total = 0;
    run([&]() -> asio::awaitable<void> {
        while (auto v = co_await rx.recv()) {
            sum += *v;
            ++total;
        }
    });
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(total, producers * per_producer);
    // Each producer sends 0 to 1999, which sums to 1999000; three of them give 5997000. A lost
    // value made up for by a repeated one would pass the count but generally not the sum.
    EXPECT_EQ(sum, static_cast<long>(producers) * per_producer * (per_producer - 1) / 2);
}

TEST(OneShotTest, DeliversOneValue) {
    auto [tx, rx] = oneshot<std::string>();
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty);
    // Sending consumes the sender, hence the std::move. No second value can follow, so the
    // receiver reads Closed after the first.
    ASSERT_TRUE(std::move(tx).send("done"));
    EXPECT_EQ(rx.try_recv().value(), "done");
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Closed);
}

TEST(OneShotTest, DroppedSenderIsSeenAsClosed) {
    auto [tx, rx] = oneshot<int>();
    run([&]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        // The shared_ptr lets the posted function destroy the sender by reset, while the coroutine
        // waits for a value.
        asio::post(ex, [sender = std::make_shared<OneShotSender<int>>(std::move(tx))]() mutable { sender.reset(); });
        EXPECT_EQ(co_await rx.recv(), std::nullopt);
    });
}

TEST(OneShotTest, SendFailsWhenTheReceiverIsGone) {
    auto [tx, rx] = oneshot<int>();
    { auto gone = std::move(rx); }
    EXPECT_TRUE(tx.is_closed());
    // The receiver is already gone, so the send reports the failure instead of storing a value
    // nobody can take.
    EXPECT_EQ(std::move(tx).send(1).error(), SendError::Closed);
}

}  // namespace
}  // namespace zenk::async

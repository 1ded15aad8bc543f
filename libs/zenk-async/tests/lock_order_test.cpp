/*
 * Exercises the lock-order checker: tasks and plain threads take ranked locks in good and bad
 * orders, and the tests compare the exact text of the reports. The fixture installs a violation
 * handler that appends each report to one process-wide list, which a test reads once its tasks are
 * finished. Where the reported wait could never end, a second fixture's handler also throws, so
 * the wait is broken off by an exception. The fixture must install its handler and empty the list
 * before a test takes a lock, and it skips the tests where lock checks are off.
 */
#include "zenk/async/lock_order.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "zenk/async/async_mutex.hpp"
#include "zenk/async/blocking_lock.hpp"
#include "zenk/async/run_blocking.hpp"
#include "zenk/async/task_set.hpp"
#include "zenk/async/wake_event.hpp"

namespace zenk::async {

// What a file built with assertions sees (blocking_lock_test.cpp is not).
bool lock_checks_in_a_debug_file() { return lock_checks_enabled; }

namespace {

namespace asio = boost::asio;

// The handlers capture nothing, so they reach the list through this function instead of through
// the fixture. The vector has no lock of its own: a report made on a pool thread must be finished
// before the test reads the list, which awaiting the job ensures.
std::vector<std::string>& violations() {
    static std::vector<std::string> seen;
    return seen;
}

class LockOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!lock_checks_enabled) {
            GTEST_SKIP() << "lock checks are compiled out of release builds";
        }
        // The list outlives a single test, and the tests compare it whole, so a leftover report
        // would fail the next one.
        violations().clear();
        previous_ = set_lock_violation_handler([](std::string_view message) { violations().emplace_back(message); });
    }
    void TearDown() override {
        // TearDown runs even after a skipped SetUp. In that case previous_ is still null and no
        // handler was replaced, so there is nothing to restore.
        if (lock_checks_enabled) {
            set_lock_violation_handler(previous_);
        }
    }

    // Runs `body` as tasks of a TaskSet (tasks with a cancellation slot of
    // their own, as the server's are) and waits for them.
    template <typename... Bodies>
    void run_tasks(Bodies... bodies) {
        asio::io_context ctx;
        // The context is declared first so that it outlives the task set. An exception escaping a
        // body becomes a test failure here, and the fold below spawns the bodies from left to
        // right.
        TaskSet tasks(ctx.get_executor(), "test task", [](std::string_view, std::exception_ptr e) {
            ADD_FAILURE() << describe_failure(e);
        });
        (tasks.spawn(std::move(bodies)), ...);
        testing::drain(ctx);
    }

    LockViolationHandler previous_ = nullptr;
};

// A type of its own lets EXPECT_THROW tell the handler's exception from other runtime errors.
struct LockViolation : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// For cases that deadlock once reported: the handler records the report and
// throws out of the wait, so the test ends.
class DeadlockTest : public LockOrderTest {
protected:
    void SetUp() override {
        LockOrderTest::SetUp();
        // GTEST_SKIP returns only from the base SetUp, so this function carries on after a skip
        // and has to check again. The handler returned by the second call is dropped on purpose:
        // previous_ already holds the one from before the fixture, which TearDown must put back.
        if (lock_checks_enabled) {
            set_lock_violation_handler([](std::string_view message) {
                violations().emplace_back(message);
                // The report is recorded before the throw, so a test can check both the text and
                // where the exception comes out.
                throw LockViolation(std::string(message));
            });
        }
    }
};

// The members stand in rank order, the order in which tasks may take them while holding several.
struct ServerLocks {
    AsyncMutex state{LockRank::ServerState};
    AsyncMutex attach{LockRank::AttachRegistry};
    AsyncMutex control{LockRank::ControlRegistry};
    AsyncMutex prompt_history{LockRank::PromptHistory};
};

TEST_F(LockOrderTest, TakingLocksInTheOrderIsQuiet) {
    ServerLocks locks;
    run_tasks([&]() -> asio::awaitable<void> {
        // Each guard is a local of the coroutine, so all the earlier locks are still held when the
        // last one is taken.
        auto state = co_await locks.state.lock();
        auto attach = co_await locks.attach.lock();
        auto control = co_await locks.control.lock();
        auto history = co_await locks.prompt_history.lock();
    });
    EXPECT_TRUE(violations().empty());
}

// Nobody else wants either lock here, so the report comes from the ranks alone and not from an
// actual wait.
TEST_F(LockOrderTest, TakingAnEarlierLockWhileHoldingALaterOneIsReported) {
    ServerLocks locks;
    run_tasks([&]() -> asio::awaitable<void> {
        auto attach = co_await locks.attach.lock();
        auto state = co_await locks.state.lock();
    });
    EXPECT_EQ(violations(), (std::vector<std::string>{"taking server state while holding attach registry"}));
}

TEST_F(LockOrderTest, ReleasedLocksNoLongerCount) {
    ServerLocks locks;
    run_tasks([&]() -> asio::awaitable<void> {
        {
            // The guard dies with this inner block. If control still counted as held, taking the
            // state next would be out of order.
            auto control = co_await locks.control.lock();
        }
        auto state = co_await locks.state.lock();
        auto control = co_await locks.control.lock();
    });
    EXPECT_TRUE(violations().empty());
}

TEST_F(LockOrderTest, LocksHeldByAnotherTaskOnTheSameThreadDoNotCount) {
    // Task A holds the attach registry across a wait; task B, interleaved on
    // the same thread, takes the server state: no violation, B holds nothing.
    ServerLocks locks;
    WakeEvent a_holds;
    WakeEvent b_done;
    // The two events force the overlap: A signals only once it holds attach, and keeps it until B
    // has taken the state. A checker that tracked locks by thread would see attach held at B's
    // lock and report it.
    run_tasks(
        [&]() -> asio::awaitable<void> {
            auto attach = co_await locks.attach.lock();
            a_holds.signal();
            co_await b_done.wait();
        },
        [&]() -> asio::awaitable<void> {
            co_await a_holds.wait();
            auto state = co_await locks.state.lock();
            b_done.signal();
        });
    EXPECT_TRUE(violations().empty());
}

TEST_F(LockOrderTest, BlockingLocksOutOfOrderAreReported) {
    std::mutex outer;
    std::mutex inner;
    // The mutexes carry no rank; it is given with each call, so the same pair serves both cases.
    // State then attach is quiet, while control then state is reported.
    with_lock(outer, [&] { with_lock(inner, [] {}, LockRank::AttachRegistry); }, LockRank::ServerState);
    EXPECT_TRUE(violations().empty());
    with_lock(outer, [&] { with_lock(inner, [] {}, LockRank::ServerState); }, LockRank::ControlRegistry);
    EXPECT_EQ(violations(), (std::vector<std::string>{"taking blocking lock server state while holding control registry"}));
}

TEST_F(LockOrderTest, WaitingWhileHoldingABlockingLockIsReported) {
    Guarded<int> registry(0);
    WakeEvent wake;
    wake.signal();
    run_tasks([&]() -> asio::awaitable<void> {
        // Starting the wait under the lock is the fault; the wait itself
        // completes at once here, so the test does not hang.
        auto op = registry.with([&](int&) { return wake.async_wait(asio::use_awaitable); });
        co_await std::move(op);
    });
    ASSERT_EQ(violations().size(), 1u);
    EXPECT_EQ(violations()[0], "waiting (wake event wait) while holding a blocking lock");
}

TEST_F(LockOrderTest, PlainThreadTakingAnAsyncLockUnderABlockingLockIsReported) {
    // A thread holding a pane's transcript takes the server state, while a
    // task holding the state may take the transcript: a deadlock in waiting.
    ServerLocks locks;
    // No rank is given here, which is why the report can only speak of "a blocking lock".
    Guarded<int> transcript(0);
    transcript.with([&](int&) { auto state = locks.state.lock_blocking(); });
    EXPECT_EQ(violations(), (std::vector<std::string>{"taking server state while holding a blocking lock"}));
}

TEST_F(LockOrderTest, PlainThreadTakingAsyncLocksOutOfOrderIsReported) {
    ServerLocks locks;
    {
        // Traced: state after attach is reported, history after both is quiet, and control after
        // history is reported. The last one shows that try_lock is checked too, although it does
        // not wait.
        auto attach = locks.attach.lock_blocking();
        auto state = locks.state.lock_blocking();
        auto history = locks.prompt_history.try_lock();
        auto control = locks.control.try_lock();
    }
    EXPECT_EQ(violations(), (std::vector<std::string>{"taking server state while holding attach registry",
                                                      "taking control registry while holding prompt history"}));
    violations().clear();
    {
        auto state = locks.state.lock_blocking();  // released locks no longer count
    }
    EXPECT_TRUE(violations().empty());
}

TEST_F(LockOrderTest, CompletionTokenLockIsChecked) {
    ServerLocks locks;
    run_tasks([&]() -> asio::awaitable<void> {
        // The second report names attach, so a lock taken through a completion token also counts
        // as held by the task.
        auto attach = co_await locks.attach.async_lock(asio::use_awaitable);
        auto state = co_await locks.state.async_lock(asio::use_awaitable);
    });
    EXPECT_EQ(violations(), (std::vector<std::string>{"taking server state while holding attach registry"}));
}

TEST_F(LockOrderTest, TryLockInATaskIsChecked) {
    ServerLocks locks;
    run_tasks([&]() -> asio::awaitable<void> {
        auto attach = co_await locks.attach.lock();
        auto state = co_await locks.state.try_lock_in_task();
        // The recording handler returns normally, and the attempt still goes on to get the lock.
        EXPECT_TRUE(state.has_value());
    });
    EXPECT_EQ(violations(), (std::vector<std::string>{"taking server state while holding attach registry"}));
}

// As a free function it has no closure that must stay alive while the coroutine is suspended; only
// the locks must outlive it.
asio::awaitable<void> take_out_of_order(ServerLocks& locks) {
    auto attach = co_await locks.attach.lock();
    auto state = co_await locks.state.lock();
}

TEST_F(LockOrderTest, TasksSpawnedLoggedOrJoinableAreChecked) {
    ServerLocks locks;
    asio::io_context ctx;
    spawn_logged(ctx.get_executor(), take_out_of_order(locks), "pane exit task");
    auto joined = spawn_joinable(ctx.get_executor(), take_out_of_order(locks));
    testing::drain(ctx);
    // Both tasks make the same mistake, and equal reports are not merged, so the text appears once
    // for each.
    EXPECT_EQ(violations(), (std::vector<std::string>{"taking server state while holding attach registry",
                                                      "taking server state while holding attach registry"}));
}

TEST_F(LockOrderTest, AwaitingAPoolWhoseJobsTakeAHeldLockIsReported) {
    // If every thread of the pool were blocked on the state lock, the job
    // awaited under it would never run.
    ServerLocks locks;
    asio::thread_pool pool(1);
    run_tasks([&]() -> asio::awaitable<void> {
        // This job shows the checker that jobs of this pool take the state lock. The caller holds
        // nothing yet, so it is quiet.
        co_await run_blocking(pool.get_executor(), [&] { auto state = locks.state.lock_blocking(); });
        EXPECT_TRUE(violations().empty());
        auto state = co_await locks.state.lock();
        // The job itself takes no lock. It is reported because an earlier job of the same pool
        // took the state, which the caller now holds while waiting.
        co_await run_blocking(pool.get_executor(), [] {});
    });
    EXPECT_EQ(violations(),
              (std::vector<std::string>{"waiting for a blocking job while holding server state, which jobs of that pool take"}));
}

TEST_F(DeadlockTest, BlockingJobWantingTheLockItsCallerHoldsIsReported) {
    ServerLocks locks;
    asio::thread_pool pool(1);
    run_tasks([&]() -> asio::awaitable<void> {
        auto state = co_await locks.state.lock();
        // The task waits for the job and the job waits for the task's lock. The handler throws on
        // the pool thread, and run_blocking carries the exception back to the awaiting task. The
        // pool is new, so no earlier job adds a report of the other kind.
        EXPECT_THROW(co_await run_blocking(pool.get_executor(), [&] { auto again = locks.state.lock_blocking(); }),
                     LockViolation);
    });
    EXPECT_EQ(violations(), (std::vector<std::string>{"waiting for server state held by a task that waits for this one"}));
}

// Asks for the lock as soon as it runs, so it is already waiting when the parent joins.
asio::awaitable<void> take_state(ServerLocks& locks) { auto state = co_await locks.state.lock(); }

asio::awaitable<void> take_state_later(ServerLocks& locks) {
    // Giving up one turn lets the parent reach its recv before this task asks for the lock.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    auto state = co_await locks.state.lock();
}

TEST_F(DeadlockTest, ChildWaitingForALockItsJoiningParentHoldsIsReported) {
    // The parent waits first; the child's wait for the lock is the report.
    ServerLocks locks;
    run_tasks([&]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        auto state = co_await locks.state.lock();
        auto child = spawn_joinable(ex, take_state_later(locks));
        auto outcome = co_await child.recv();
        // The outer value says that a result arrived, the inner one whether the child ended
        // without an exception. gtest's own ASSERT macros use a plain return, which a coroutine
        // may not contain.
        ZENK_CO_ASSERT_TRUE(outcome.has_value());
        EXPECT_FALSE(outcome->has_value());  // the child's wait threw the report
    });
    EXPECT_EQ(violations(), (std::vector<std::string>{"waiting for server state held by a task that waits for this one"}));
}

TEST_F(DeadlockTest, JoiningATaskSetWhoseTaskWaitsForAHeldLockIsReported) {
    // The child is already waiting when the parent starts to join.
    ServerLocks locks;
    run_tasks([&]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        auto state = co_await locks.state.lock();
        TaskSet children(ex, "child task", [](std::string_view, std::exception_ptr) {});
        children.spawn(take_state(locks));
        // Gives the child a turn to start and block on the state lock.
        co_await asio::post(ex, asio::use_awaitable);
        // Here the joining side closes the circle, so the exception comes out of join and the
        // child keeps waiting.
        EXPECT_THROW(co_await children.join(), LockViolation);
        // Lets the child get the lock; without this the second join would wait on the same circle
        // again.
        state.unlock();
        co_await children.join();
    });
    EXPECT_EQ(violations(), (std::vector<std::string>{"waiting for a task that waits for server state, which this task holds"}));
}

}  // namespace
}  // namespace zenk::async

// Lock checks that need to know the task: a lock taken with a deadline
// (inside a parallel group), a ranked blocking lock taken inside a task, a
// task waiting for a mutex it holds itself, and a report thrown out of a
// completion-token lock.
#include <chrono>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "zenk/async/async_mutex.hpp"
#include "zenk/async/blocking_lock.hpp"
#include "zenk/async/task_set.hpp"
#include "zenk/async/wake_event.hpp"

namespace zenk::async {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

std::vector<std::string>& task_check_reports() {
    static std::vector<std::string> seen;
    return seen;
}

struct TaskCheckReport : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The handler records each report and throws it out of the reported call,
// so that a wait that could never end ends the test instead.
class TaskLockChecksTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!lock_checks_enabled) {
            GTEST_SKIP() << "lock checks are compiled out of release builds";
        }
        task_check_reports().clear();
        previous_ = set_lock_violation_handler([](std::string_view message) {
            task_check_reports().emplace_back(message);
            throw TaskCheckReport(std::string(message));
        });
    }
    void TearDown() override {
        if (lock_checks_enabled) {
            set_lock_violation_handler(previous_);
        }
    }

    // Runs the bodies as tasks of a TaskSet, as the server runs its tasks.
    template <typename... Bodies>
    void run_in_task_set(Bodies... bodies) {
        asio::io_context ctx;
        TaskSet tasks(ctx.get_executor(), "checked task", [](std::string_view, std::exception_ptr e) {
            ADD_FAILURE() << describe_failure(e);
        });
        (tasks.spawn(std::move(bodies)), ...);
        testing::drain(ctx);
    }

    LockViolationHandler previous_ = nullptr;
};

using Reports = std::vector<std::string>;

// Takes `mutex` or gives up after `limit`, the usual way to lock with a deadline.
asio::awaitable<boost::system::error_code> lock_within(AsyncMutex& mutex, std::chrono::milliseconds limit) {
    auto ex = co_await asio::this_coro::executor;
    asio::steady_timer timer(ex, limit);
    auto [order, lock_ec, guard, timer_ec] =
        co_await asio::experimental::make_parallel_group(mutex.async_lock(ex, asio::deferred),
                                                         timer.async_wait(asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    EXPECT_EQ(guard.owns_lock(), !lock_ec);
    co_return lock_ec;
}

TEST_F(TaskLockChecksTest, LockWithADeadlineIsCheckedAgainstTheLocksOfItsTask) {
    AsyncMutex state(LockRank::ServerState);
    AsyncMutex attach(LockRank::AttachRegistry);
    run_in_task_set([&]() -> asio::awaitable<void> {
        auto held = co_await attach.lock();
        EXPECT_EQ(co_await lock_within(state, 1h), boost::system::errc::resource_deadlock_would_occur);
    });
    EXPECT_EQ(task_check_reports(), Reports{"taking server state while holding attach registry"});
}

TEST_F(TaskLockChecksTest, LockWithADeadlineIsRecordedAsHeldByItsTask) {
    AsyncMutex state(LockRank::ServerState);
    AsyncMutex attach(LockRank::AttachRegistry);
    run_in_task_set([&]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        asio::steady_timer timer(ex, 1h);
        auto [order, lock_ec, guard, timer_ec] =
            co_await asio::experimental::make_parallel_group(attach.async_lock(ex, asio::deferred),
                                                             timer.async_wait(asio::deferred))
                .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
        ZENK_CO_ASSERT_TRUE(guard.owns_lock());
        EXPECT_THROW((void)co_await state.lock(), TaskCheckReport);
    });
    EXPECT_EQ(task_check_reports(), Reports{"taking server state while holding attach registry"});
}

TEST_F(TaskLockChecksTest, TaskWaitingForAnUnrankedMutexItHoldsIsReported) {
    AsyncMutex registry;
    run_in_task_set([&]() -> asio::awaitable<void> {
        auto held = co_await registry.lock();
        EXPECT_THROW((void)co_await registry.lock(), TaskCheckReport);
        // With a deadline the wait would only end when it ran out.
        EXPECT_EQ(co_await lock_within(registry, 5s), boost::system::errc::resource_deadlock_would_occur);
    });
    EXPECT_EQ(task_check_reports(), Reports(2, "waiting for unranked lock, which its waiter holds"));
}

TEST_F(TaskLockChecksTest, RankedBlockingLockInATaskIsCheckedAgainstItsAsyncLocks) {
    // Checked however the task was last resumed: here by a timer.
    AsyncMutex attach(LockRank::AttachRegistry);
    Guarded<int> registry(0);
    registry.with_rank(LockRank::ServerState);
    run_in_task_set([&]() -> asio::awaitable<void> {
        auto held = co_await attach.lock();
        asio::steady_timer timer(co_await asio::this_coro::executor, 1ms);
        co_await timer.async_wait(asio::use_awaitable);
        EXPECT_THROW(registry.with([](int& v) { return v; }), TaskCheckReport);
    });
    EXPECT_EQ(task_check_reports(), Reports{"taking server state while holding attach registry"});
}

TEST_F(TaskLockChecksTest, RankedBlockingLockIsNotCheckedAgainstAnotherTasksLocks) {
    AsyncMutex attach(LockRank::AttachRegistry);
    Guarded<int> registry(0);
    registry.with_rank(LockRank::ServerState);
    WakeEvent a_holds;
    WakeEvent b_done;
    run_in_task_set(
        [&]() -> asio::awaitable<void> {
            auto held = co_await attach.lock();
            a_holds.signal();
            co_await b_done.wait();
        },
        [&]() -> asio::awaitable<void> {
            co_await a_holds.wait();
            registry.with([](int& v) { return v; });
            b_done.signal();
        });
    EXPECT_TRUE(task_check_reports().empty());
}

TEST_F(TaskLockChecksTest, TaskStartedByAnotherIsCheckedAsItself) {
    // The child starts on its parent's executor, yet what it takes is checked
    // against its own locks, not its parent's.
    AsyncMutex attach(LockRank::AttachRegistry);
    Guarded<int> registry(0);
    registry.with_rank(LockRank::ServerState);
    run_in_task_set([&]() -> asio::awaitable<void> {
        auto held = co_await attach.lock();
        TaskSet children(co_await asio::this_coro::executor, "child task", [](std::string_view, std::exception_ptr e) {
            ADD_FAILURE() << describe_failure(e);
        });
        children.spawn([&]() -> asio::awaitable<void> {
            registry.with([](int& v) { return v; });
            co_return;
        });
        co_await children.join();
    });
    EXPECT_TRUE(task_check_reports().empty());
}

TEST_F(TaskLockChecksTest, ThrownReportOfACompletionTokenLockEndsTheLockNotTheProcess) {
    AsyncMutex state(LockRank::ServerState);
    AsyncMutex attach(LockRank::AttachRegistry);
    run_in_task_set([&]() -> asio::awaitable<void> {
        auto held = co_await attach.lock();
        try {
            auto guard = co_await state.async_lock(asio::use_awaitable);
            ADD_FAILURE() << "the refused lock was granted";
        } catch (const boost::system::system_error& e) {
            EXPECT_EQ(e.code(), boost::system::errc::resource_deadlock_would_occur);
        }
    });
    EXPECT_EQ(task_check_reports(), Reports{"taking server state while holding attach registry"});
    EXPECT_TRUE(state.try_lock().has_value());
}

}  // namespace
}  // namespace zenk::async

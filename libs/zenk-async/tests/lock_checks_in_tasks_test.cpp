// Lock checks that need to know the task: a lock taken with a deadline
// (inside a parallel group or an awaitable operator), a ranked blocking lock
// taken inside a task, a task waiting for a mutex it holds itself, a report
// thrown out of a completion-token lock, and tasks told apart after runtimes
// (and the memory of their tasks) are gone.
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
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
#include "zenk/async/notify.hpp"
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

using CheckReports = std::vector<std::string>;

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
    EXPECT_EQ(task_check_reports(), CheckReports{"taking server state while holding attach registry"});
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
    EXPECT_EQ(task_check_reports(), CheckReports{"taking server state while holding attach registry"});
}

TEST_F(TaskLockChecksTest, TaskWaitingForAnUnrankedMutexItHoldsIsReported) {
    AsyncMutex registry;
    run_in_task_set([&]() -> asio::awaitable<void> {
        auto held = co_await registry.lock();
        EXPECT_THROW((void)co_await registry.lock(), TaskCheckReport);
        // With a deadline the wait would only end when it ran out.
        EXPECT_EQ(co_await lock_within(registry, 5s), boost::system::errc::resource_deadlock_would_occur);
    });
    EXPECT_EQ(task_check_reports(), CheckReports(2, "waiting for unranked lock, which its waiter holds"));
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
    EXPECT_EQ(task_check_reports(), CheckReports{"taking server state while holding attach registry"});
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
    EXPECT_EQ(task_check_reports(), CheckReports{"taking server state while holding attach registry"});
    EXPECT_TRUE(state.try_lock().has_value());
}

// Takes `mutex` inside an awaitable operator, racing a timer of `limit`:
// the lock, or nothing when the timer came first. A lock whose check
// throws loses the race: the operator waits for the first success.
asio::awaitable<std::optional<AsyncMutex::Guard>> lock_or_give_up(AsyncMutex& mutex, std::chrono::milliseconds limit) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    auto first = co_await (mutex.lock() || timer.async_wait(asio::use_awaitable));
    if (auto* guard = std::get_if<0>(&first)) co_return std::move(*guard);
    co_return std::nullopt;
}

TEST_F(TaskLockChecksTest, LockInsideAnAwaitableOperatorIsCheckedLikeAPlainLock) {
    // Out of order (it would be granted at once), and a self-wait (only the
    // timer ends it): both reported, neither granted.
    AsyncMutex state(LockRank::ServerState);
    AsyncMutex attach(LockRank::AttachRegistry);
    AsyncMutex registry;
    run_in_task_set([&]() -> asio::awaitable<void> {
        auto held = co_await attach.lock();
        EXPECT_FALSE(co_await lock_or_give_up(state, 10ms));
    });
    run_in_task_set([&]() -> asio::awaitable<void> {
        auto held = co_await registry.lock();
        EXPECT_FALSE(co_await lock_or_give_up(registry, 10ms));
    });
    EXPECT_EQ(task_check_reports(), (CheckReports{"taking server state while holding attach registry",
                                             "waiting for unranked lock, which its waiter holds"}));
}

TEST_F(TaskLockChecksTest, LockTakenInsideAnAwaitableOperatorIsHeldByItsTask) {
    AsyncMutex state(LockRank::ServerState);
    AsyncMutex attach(LockRank::AttachRegistry);
    run_in_task_set([&]() -> asio::awaitable<void> {
        auto held = co_await lock_or_give_up(attach, 1h);
        ZENK_CO_ASSERT_TRUE(held.has_value());
        EXPECT_THROW((void)co_await state.lock(), TaskCheckReport);
    });
    EXPECT_EQ(task_check_reports(), CheckReports{"taking server state while holding attach registry"});
}

// A coroutine the library did not start (spawned detached, its lock taken
// inside an awaitable operator as a pane forwarder takes one) woken from a
// task that holds the lock it then wants: resumed inside the waker's call,
// it is still not that task, so its wait is not taken for the holder
// waiting for itself; it gets the lock once the task lets go.
TEST_F(TaskLockChecksTest, CoroutineResumedInsideAWakerIsNotTheWakersTask) {
    struct Waker {
        const char* name;
        bool by_event;  // a wake event's signal, else a notification
    };
    const Waker wakers[] = {{"notify_all_here", false}, {"signal_here", true}};
    for (const Waker& waker : wakers) {
        SCOPED_TRACE(waker.name);
        task_check_reports().clear();
        AsyncMutex registry;
        Notify notify;
        WakeEvent event;
        bool waiting = false;
        bool locked = false;
        asio::io_context ctx;
        asio::co_spawn(
            ctx,
            [&]() -> asio::awaitable<void> {
                using namespace asio::experimental::awaitable_operators;
                auto woken_then_lock = [&]() -> asio::awaitable<void> {
                    auto ticket = notify.prepare();
                    waiting = true;
                    if (waker.by_event) {
                        co_await event.wait();
                    } else {
                        co_await notify.wait(ticket);
                    }
                    try {
                        auto guard = co_await registry.lock();
                        locked = true;
                    } catch (const TaskCheckReport&) {
                        // reported; the race with the timer ends here
                    }
                };
                asio::steady_timer timer(co_await asio::this_coro::executor, testing::run_deadline);
                (void)co_await (woken_then_lock() || timer.async_wait(asio::use_awaitable));
            },
            asio::detached);
        TaskSet tasks(ctx.get_executor(), "waking task", [](std::string_view, std::exception_ptr e) {
            ADD_FAILURE() << describe_failure(e);
        });
        tasks.spawn([&]() -> asio::awaitable<void> {
            EXPECT_TRUE(waiting);
            auto held = co_await registry.lock();
            if (waker.by_event) {
                event.signal_here();
            } else {
                notify.notify_all_here();
            }
            EXPECT_FALSE(locked);
        });
        testing::drain(ctx);
        EXPECT_TRUE(locked);
        EXPECT_TRUE(task_check_reports().empty()) << task_check_reports().front();
    }
}

TEST_F(TaskLockChecksTest, ATaskThatEndedIsNeverTakenForALaterOne) {
    // Tasks that end with their lock handed to a holder outside, then later
    // tasks (which may live where the earlier ones did) that want those
    // locks: they wait for them, they do not hold them.
    constexpr int kLocks = 8;
    std::vector<std::unique_ptr<AsyncMutex>> locks;
    std::vector<AsyncMutex::Guard> kept;
    for (int i = 0; i < kLocks; ++i) locks.push_back(std::make_unique<AsyncMutex>());
    asio::io_context ctx;
    TaskSet tasks(ctx.get_executor(), "checked task", [](std::string_view, std::exception_ptr e) {
        ADD_FAILURE() << describe_failure(e);
    });
    for (int i = 0; i < kLocks; ++i) {
        tasks.spawn([&, i]() -> asio::awaitable<void> { kept.push_back(co_await locks[i]->lock()); });
        testing::drain(ctx);
    }
    for (int later = 0; later < kLocks; ++later) {
        tasks.spawn([&]() -> asio::awaitable<void> {
            for (auto& lock : locks) EXPECT_EQ(co_await lock_within(*lock, 1ms), asio::error::operation_aborted);
        });
        testing::drain(ctx);
    }
    EXPECT_TRUE(task_check_reports().empty()) << task_check_reports().front();
}

// Runtimes that share one unranked mutex and end at random points, with
// their tasks (and whatever those held or waited for) still in flight, and
// new runtimes with new tasks in their place: no task may be taken for one
// that is gone.
TEST_F(TaskLockChecksTest, TasksOfEndedRuntimesAreNeverTakenForNewOnes) {
    // Recorded, not thrown: a report may come from any of the threads.
    static std::mutex reports_mutex;
    set_lock_violation_handler([](std::string_view message) {
        std::lock_guard lock(reports_mutex);
        task_check_reports().emplace_back(message);
    });
    AsyncMutex shared;
    constexpr int kRuntimes = 4;
    constexpr int kRounds = 40;
    constexpr int kTasksPerRuntime = 4;
    std::vector<std::thread> threads;
    for (int t = 0; t < kRuntimes; ++t) {
        threads.emplace_back([&shared, t] {
            std::mt19937 random(static_cast<unsigned>(t) * 7919u + 17u);
            for (int round = 0; round < kRounds; ++round) {
                // Plain locks and locks raced against a timer, each held
                // across a suspension.
                auto share = [&shared]() -> asio::awaitable<void> {
                    auto ex = co_await asio::this_coro::executor;
                    for (unsigned n = 0;; ++n) {
                        std::optional<AsyncMutex::Guard> guard;
                        if (n % 2 == 0) {
                            guard = co_await shared.lock();
                        } else {
                            guard = co_await lock_or_give_up(shared, 50ms);
                        }
                        co_await asio::post(ex, asio::use_awaitable);
                    }
                };
                asio::io_context ctx;
                // Half the rounds cancel their tasks before the runtime
                // ends; the other half end it under them.
                const auto ignore = [](std::string_view, std::exception_ptr) {};
                std::optional<TaskSet> tasks;
                if (round % 2 == 0) tasks.emplace(ctx.get_executor(), "sharing task", ignore);
                for (int i = 0; i < kTasksPerRuntime; ++i) {
                    if (tasks) {
                        tasks->spawn(share);
                    } else {
                        spawn_logged(ctx.get_executor(), share(), "sharing task", ignore);
                    }
                }
                const int steps = static_cast<int>(random() % 64);
                for (int step = 0; step < steps && ctx.run_one() != 0; ++step) {
                }
                tasks.reset();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(task_check_reports().empty()) << task_check_reports().front();
}

}  // namespace
}  // namespace zenk::async

#include "zenk/async/lock_order.hpp"

#include <string>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "zenk/async/async_mutex.hpp"
#include "zenk/async/blocking_lock.hpp"
#include "zenk/async/task_set.hpp"
#include "zenk/async/wake_event.hpp"

namespace zenk::async {
namespace {

namespace asio = boost::asio;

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
        violations().clear();
        previous_ = set_lock_violation_handler([](std::string_view message) { violations().emplace_back(message); });
    }
    void TearDown() override {
        if (lock_checks_enabled) {
            set_lock_violation_handler(previous_);
        }
    }

    // Runs `body` as tasks of a TaskSet (tasks with a cancellation slot of
    // their own, as the server's are) and waits for them.
    template <typename... Bodies>
    void run_tasks(Bodies... bodies) {
        asio::io_context ctx;
        TaskSet tasks(ctx.get_executor(), "test task", [](std::string_view, std::exception_ptr e) {
            ADD_FAILURE() << describe_failure(e);
        });
        (tasks.spawn(std::move(bodies)), ...);
        ctx.run();
    }

    LockViolationHandler previous_ = nullptr;
};

struct ServerLocks {
    AsyncMutex state{LockRank::ServerState};
    AsyncMutex attach{LockRank::AttachRegistry};
    AsyncMutex control{LockRank::ControlRegistry};
    AsyncMutex prompt_history{LockRank::PromptHistory};
};

TEST_F(LockOrderTest, TakingLocksInTheOrderIsQuiet) {
    ServerLocks locks;
    run_tasks([&]() -> asio::awaitable<void> {
        auto state = co_await locks.state.lock();
        auto attach = co_await locks.attach.lock();
        auto control = co_await locks.control.lock();
        auto history = co_await locks.prompt_history.lock();
    });
    EXPECT_TRUE(violations().empty());
}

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

}  // namespace
}  // namespace zenk::async

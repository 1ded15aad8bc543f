/*
 * Drives TaskSet and the free spawning helpers from coroutines on a test context. Tasks enter a
 * set through spawn and leave it by finishing; join waits for that, while shutdown cancels them
 * first and then waits. An exception escaping a task goes with the set's label to the reporter,
 * which Reports turns into text the tests compare. spawn_joinable instead hands the outcome to
 * whoever awaits its handle.
 */
#include "zenk/async/task_set.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "test_support.hpp"

namespace zenk::async {
namespace {

namespace asio = boost::asio;
using testing::run;

struct Reports {
    std::vector<std::string> lines;
    TaskFailureReporter reporter() {
        // The callback keeps a pointer to this object, so a Reports has to outlive the set or
        // context that may still call it; the tests declare it first.
        return [this](std::string_view label, std::exception_ptr e) {
            lines.push_back(std::string(label) + ": " + describe_failure(e));
        };
    }
};

// Ends in a test only through cancellation, which makes the timer wait throw system_error.
asio::awaitable<void> sleep_forever() {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(24));
    co_await timer.async_wait(asio::use_awaitable);
}

TEST(TaskSetTest, FinishedTasksLeaveAndFailuresAreReported) {
    Reports reports;
    run([&]() -> asio::awaitable<void> {
        TaskSet tasks(co_await asio::this_coro::executor, "connection task", reports.reporter());
        tasks.spawn([]() -> asio::awaitable<void> { co_return; });
        tasks.spawn([]() -> asio::awaitable<void> {
            throw std::runtime_error("session lease mutex must not be poisoned");
            // Never reached, but a co_return in the body is what makes this lambda a coroutine, so
            // the throw happens inside the task and not in spawn.
            co_return;
        });
        EXPECT_EQ(tasks.size(), 2u);
        co_await tasks.join();
        EXPECT_TRUE(tasks.empty());
    });
    EXPECT_EQ(reports.lines, (std::vector<std::string>{"connection task: session lease mutex must not be poisoned"}));
}

TEST(TaskSetTest, ShutdownCancelsAndJoinsEveryTaskWithoutReportingTheCancellation) {
    Reports reports;
    int unwound = 0;
    run([&]() -> asio::awaitable<void> {
        TaskSet tasks(co_await asio::this_coro::executor, "connection task", reports.reporter());
        for (int i = 0; i < 3; ++i) {
            tasks.spawn([&]() -> asio::awaitable<void> {
                // Lives in the coroutine frame, so its destructor shows that the frame was really
                // unwound: three tasks take unwound from 0 to 3.
                struct Count {
                    int& n;
                    ~Count() { ++n; }
                } count{unwound};
                co_await sleep_forever();
            });
        }
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);  // let them start
        EXPECT_EQ(tasks.size(), 3u);
        co_await tasks.shutdown();
        EXPECT_TRUE(tasks.empty());
        EXPECT_EQ(unwound, 3);
    });
    EXPECT_TRUE(reports.lines.empty());
}

TEST(TaskSetTest, TaskThatSwallowsCancellationIsStillJoined) {
    // A connection task that notices the cancellation and finishes its own
    // clean-up (one more wait) before returning.
    bool cleaned_up = false;
    run([&]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        TaskSet tasks(ex, "connection task");
        tasks.spawn([&]() -> asio::awaitable<void> {
            try {
                co_await sleep_forever();
            } catch (const boost::system::system_error&) {
            }
            // After a cancellation asio makes further waits of the coroutine throw
            // operation_aborted; without this reset the post below would throw and cleaned_up
            // would stay false.
            co_await asio::this_coro::reset_cancellation_state();
            co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
            cleaned_up = true;
        });
        co_await asio::post(ex, asio::use_awaitable);
        co_await tasks.shutdown();
        EXPECT_TRUE(cleaned_up);
    });
}

TEST(TaskSetTest, SpawnLoggedReportsAnEscapingException) {
    Reports reports;
    asio::io_context ctx;
    // The lambda is called here, but its awaitable is lazy: the throw waits for ctx.run(). Having
    // no captures, the coroutine does not depend on the temporary lambda.
    spawn_logged(ctx.get_executor(), []() -> asio::awaitable<void> {
        throw std::logic_error("boom");
        co_return;
    }(), "lifecycle hook task", reports.reporter());
    ctx.run();
    EXPECT_EQ(reports.lines, (std::vector<std::string>{"lifecycle hook task: boom"}));
}

TEST(TaskSetTest, JoinHandleCarriesTheValueOrTheFailure) {
    run([&]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        auto ok = spawn_joinable(ex, []() -> asio::awaitable<int> { co_return 7; }());
        auto bad = spawn_joinable(ex, []() -> asio::awaitable<void> {
            throw std::runtime_error("serve failed");
            co_return;
        }());
        // Two layers: the outer one says that an outcome arrived, the inner one holds either the
        // value or the exception of the task.
        auto ok_outcome = co_await ok.recv();
        ZENK_CO_ASSERT_TRUE(ok_outcome.has_value());
        EXPECT_EQ(ok_outcome->value(), 7);
        auto bad_outcome = co_await bad.recv();
        ZENK_CO_ASSERT_TRUE(bad_outcome.has_value());
        ZENK_CO_ASSERT_TRUE(!bad_outcome->has_value());
        EXPECT_EQ(describe_failure(bad_outcome->error()), "serve failed");
    });
}

}  // namespace
}  // namespace zenk::async

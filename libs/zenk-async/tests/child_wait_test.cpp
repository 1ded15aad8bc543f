/*
 * Checks wait_for_child against real processes: each test forks a child, lets it exit or kills it,
 * and examines the wait status the coroutine returns. A child can be reaped only once, so the
 * later tests settle who collects the status after a cancelled wait or an earlier waitpid.
 */
#include "zenk/async/child_wait.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include "test_support.hpp"

namespace zenk::async {
namespace {

namespace asio = boost::asio;
using testing::run;

// Only the parent returns, with -1 if fork failed, so callers check the pid. The child leaves
// through _exit, which skips exit handlers and does not flush stdio buffers copied from the
// parent.
pid_t spawn_child(int exit_code, bool wait_for_signal) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (wait_for_signal) {
            // pause returns after a handled signal, so the loop keeps the child alive until a
            // signal ends it.
            for (;;) {
                ::pause();
            }
        }
        ::_exit(exit_code);
    }
    return pid;
}

TEST(ChildWaitTest, ReportsTheExitStatus) {
    pid_t pid = spawn_child(3, false);
    ASSERT_GT(pid, 0);
    run([&]() -> asio::awaitable<void> {
        auto status = co_await wait_for_child(pid);
        ZENK_CO_ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 3);
    });
}

TEST(ChildWaitTest, ReportsTheSignalThatEndedTheChild) {
    pid_t pid = spawn_child(0, true);
    ASSERT_GT(pid, 0);
    run([&]() -> asio::awaitable<void> {
        ::kill(pid, SIGTERM);
        auto status = co_await wait_for_child(pid);
        ZENK_CO_ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFSIGNALED(*status));
        EXPECT_EQ(WTERMSIG(*status), SIGTERM);
    });
}

TEST(ChildWaitTest, CancelledWaitLeavesTheChildToBeWaitedForAgain) {
    pid_t pid = spawn_child(0, true);
    ASSERT_GT(pid, 0);
    run([&]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        asio::steady_timer timer(ex, std::chrono::milliseconds(5));
        auto [order, wait_failure, wait_status, timer_ec] =
            co_await asio::experimental::make_parallel_group(asio::co_spawn(ex, wait_for_child(pid), asio::deferred),
                                                             timer.async_wait(asio::deferred))
                .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
        EXPECT_EQ(order[0], 1u);
        EXPECT_TRUE(wait_failure);  // operation_aborted escaped the cancelled wait
        ::kill(pid, SIGKILL);
        // Gets a status only because the cancelled wait did not reap the child.
        auto status = co_await wait_for_child(pid);
        ZENK_CO_ASSERT_TRUE(status.has_value());
        EXPECT_EQ(WTERMSIG(*status), SIGKILL);
    });
}

TEST(ChildWaitTest, ChildReapedAlreadyIsAnError) {
    pid_t pid = spawn_child(0, false);
    ASSERT_GT(pid, 0);
    int status = 0;
    // Reaps the child first, so nothing is left to wait for under this pid.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    run([&]() -> asio::awaitable<void> {
        auto result = co_await wait_for_child(pid);
        ZENK_CO_ASSERT_TRUE(!result.has_value());
        EXPECT_EQ(result.error(), std::errc::no_such_process);
    });
}

}  // namespace
}  // namespace zenk::async

// Tasks: the task set, spawning helpers, blocking work on a pool and
// waiting for child processes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "zenk/async/child_wait.hpp"
#include "zenk/async/run_blocking.hpp"
#include "zenk/async/task_set.hpp"

namespace zenk::async {
namespace {

namespace asio = boost::asio;
using testing::run;


struct Reports {
    std::vector<std::string> lines;
    // The returned callback refers to this object rather than to a copy of lines, so the Reports
    // must stay in place while a set or a spawned task can still report.
    TaskFailureReporter reporter() {
        return [this](std::string_view label, std::exception_ptr e) {
            lines.push_back(std::string(label) + ": " + describe_failure(e));
        };
    }
};

// The 24 hours are just longer than any test runs. Cancelling the wait throws system_error out of
// the coroutine, so a task built on it unwinds unless it catches that.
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
            co_return;
        });
        // Both tasks are still counted at this point, including the one about to throw; they leave
        // during join.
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
                // A local of the task, destroyed when the cancelled wait unwinds the coroutine. If
                // shutdown returned before a task had unwound, the count checked after it would be
                // below 3.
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
    // Each sleep ended with an operation_aborted exception leaving its task, yet none of them may
    // show up as a failure.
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
            // The cancellation state stays set after the exception is caught, and asio would throw
            // again at the next wait. Clearing it lets the post below complete, which puts a real
            // suspension between the cancellation and the end of the task.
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
    // The failure has no set and no handle to go to, so the reporter passed along is the one place
    // it can be seen. The body runs, and throws, when the context is drained.
    spawn_logged(ctx.get_executor(), []() -> asio::awaitable<void> {
        throw std::logic_error("boom");
        co_return;
    }(), "lifecycle hook task", reports.reporter());
    testing::drain(ctx);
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
        // recv yields an outer optional-like result, empty if no outcome arrived, around an inner
        // one with the value or the exception. For the first task the inner holds 7; for the
        // second it holds the exception, which describe_failure turns into its text.
        auto ok_outcome = co_await ok.recv();
        ZENK_CO_ASSERT_TRUE(ok_outcome.has_value());
        EXPECT_EQ(ok_outcome->value(), 7);
        auto bad_outcome = co_await bad.recv();
        ZENK_CO_ASSERT_TRUE(bad_outcome.has_value());
        ZENK_CO_ASSERT_TRUE(!bad_outcome->has_value());
        EXPECT_EQ(describe_failure(bad_outcome->error()), "serve failed");
    });
}


TEST(TaskSetTest, TaskWhoseCompletionIsDroppedCountsAsFinished) {
    // The task waits for an operation that destroys its handler without
    // calling it: the task can never finish, and join must not wait for it.
    std::optional<asio::any_completion_handler<void()>> parked;
    run([&]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        TaskSet tasks(ex, "pane task");
        tasks.spawn([&]() -> asio::awaitable<void> {
            // Starts an operation that does nothing but store its completion handler. The handler
            // owns the suspended coroutine, so the task now lives exactly as long as parked holds
            // it.
            co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
                [&](auto handler) { parked.emplace(std::move(handler)); }, asio::use_awaitable);
        });
        // Gives the task a turn, so that it has reached its wait and filled parked.
        co_await asio::post(ex, asio::use_awaitable);
        ZENK_CO_ASSERT_TRUE(parked.has_value());
        // Destroys the handler uncalled and the suspended task with it. No completion will ever
        // arrive, so join can return only if the set notices the destruction.
        parked.reset();
        co_await tasks.join();
        EXPECT_TRUE(tasks.empty());
    });
}

TEST(TaskSetTest, TaskAwaitingAPoolDestroyedBeforeItsJobRanIsJoined) {
    Reports reports;
    // In an optional so that the test can destroy the pool while the task is still waiting for it.
    std::optional<asio::thread_pool> pool(std::in_place, 1);
    std::latch release(1);
    asio::post(*pool, [&] { release.wait(); });  // the pool's only thread is busy
    run([&]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        TaskSet tasks(ex, "hook task", reports.reporter());
        tasks.spawn([&]() -> asio::awaitable<void> {
            co_await run_blocking(pool->get_executor(), [] { ADD_FAILURE() << "the job ran"; });
        });
        co_await asio::post(ex, asio::use_awaitable);  // the job is queued behind the busy one
        // The order matters. Stopping first keeps the worker from taking the queued job once it is
        // released; releasing it before the reset is needed because the pool's destructor joins
        // its thread, which would otherwise block on the latch forever.
        pool->stop();
        release.count_down();
        pool.reset();  // destroys the queued job unrun
        co_await tasks.join();
        EXPECT_TRUE(tasks.empty());
    });
    // The dropped job comes back to the waiting task as an exception, and the set reports it like
    // any other failure. 125 is ECANCELED on Linux, so the expected text is tied to that platform.
    EXPECT_EQ(reports.lines,
              (std::vector<std::string>{"hook task: blocking job dropped before it ran: Operation canceled [system:125]"}));
}

TEST(TaskSetTest, SpawnThatThrowsLeavesNoTaskBehind) {
    // Both constructors throw, so spawn fails whether it copies or moves the callable. Only the
    // default constructor works, which is enough to create make below.
    struct MoveFails {
        MoveFails() = default;
        MoveFails(const MoveFails&) { throw std::runtime_error("cannot copy the task"); }
        MoveFails(MoveFails&&) { throw std::runtime_error("cannot move the task"); }
        asio::awaitable<void> operator()() const { co_return; }
    };
    asio::io_context ctx;
    TaskSet tasks(ctx.get_executor(), "connection task");
    MoveFails make;
    EXPECT_THROW(tasks.spawn(make), std::runtime_error);
    // A task counted before its callable was stored would remain here with nothing left to finish
    // it, and a later join would hang.
    EXPECT_TRUE(tasks.empty());
    testing::drain(ctx);
}


TEST(RunBlockingTest, RunsOnThePoolAndResumesOnTheCallersThread) {
    asio::thread_pool pool(2);
    run([&]() -> asio::awaitable<void> {
        // Read inside the coroutine, so it is the thread that runs the context, which the code
        // after the co_await must be on again.
        auto caller = std::this_thread::get_id();
        auto worker = co_await run_blocking(pool.get_executor(), [] { return std::this_thread::get_id(); });
        EXPECT_NE(worker, caller);
        EXPECT_EQ(std::this_thread::get_id(), caller);
        // A callable without a result has to work too; there is simply no value to take from the
        // co_await.
        co_await run_blocking(pool.get_executor(), [] {});
    });
}

TEST(RunBlockingTest, ExceptionComesBackToTheTask) {
    asio::thread_pool pool(1);
    run([&]() -> asio::awaitable<void> {
        // The int return type is spelled out because a body that only throws would be deduced as
        // void; this covers the failure path of a job that has a result.
        EXPECT_THROW(co_await run_blocking(pool.get_executor(), []() -> int { throw std::runtime_error("write failed"); }),
                     std::runtime_error);
    });
}

TEST(RunBlockingTest, ManyTasksFromSeveralContexts) {
    asio::thread_pool pool(3);
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            asio::io_context ctx;
            for (int i = 0; i < 50; ++i) {
                // i is copied since the loop is over before the context runs the body. Each task
                // checks its own product, so a result delivered to the wrong task would show, for
                // example 14 where task 8 expects 16.
                testing::spawn(ctx, [&, i]() -> asio::awaitable<void> {
                    int v = co_await run_blocking(pool.get_executor(), [i] { return i * 2; });
                    EXPECT_EQ(v, i * 2);
                    ++done;
                });
            }
            testing::drain(ctx);
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // Both threads are joined, so no increment is outstanding: 2 * 50 = 100.
    EXPECT_EQ(done, 100);
}



// Forks a child that either exits at once with exit_code or sleeps until a signal kills it, in
// which case exit_code is unused. The child never returns from here, or it would go on running the
// tests as a second process; _exit also skips the exit handlers and stdio buffers inherited from
// the parent. A failed fork returns -1, which callers catch with ASSERT_GT.
pid_t spawn_child(int exit_code, bool wait_for_signal) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (wait_for_signal) {
            // pause returns after a handled signal, so it is repeated; only a signal that ends the
            // process gets the child out.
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
        // The status is in waitpid's encoded form, so the exit code 3 has to be taken out with the
        // W macros.
        EXPECT_EQ(WEXITSTATUS(*status), 3);
    });
}

TEST(ChildWaitTest, ReportsTheSignalThatEndedTheChild) {
    pid_t pid = spawn_child(0, true);
    ASSERT_GT(pid, 0);
    run([&]() -> asio::awaitable<void> {
        ::kill(pid, SIGTERM);
        // The child may be dead before this wait begins. It stays a zombie until reaped, so its
        // status is still there to collect.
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
        // Runs the child wait and the 5 ms timer together; wait_for_one cancels the other as soon
        // as one completes. The results are the completion order followed by each operation's own
        // results, here the exception and status of the wait and the error code of the timer.
        auto [order, wait_failure, wait_status, timer_ec] =
            co_await asio::experimental::make_parallel_group(asio::co_spawn(ex, wait_for_child(pid), asio::deferred),
                                                             timer.async_wait(asio::deferred))
                .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
        // order holds positions in the group: 1 is the timer, which must finish first because the
        // child is paused and nothing has signalled it yet.
        EXPECT_EQ(order[0], 1u);
        EXPECT_TRUE(wait_failure);  // operation_aborted escaped the cancelled wait
        ::kill(pid, SIGKILL);
        // Works only if the cancelled wait neither reaped the child nor left something behind that
        // takes its status.
        auto status = co_await wait_for_child(pid);
        ZENK_CO_ASSERT_TRUE(status.has_value());
        EXPECT_EQ(WTERMSIG(*status), SIGKILL);
    });
}

TEST(ChildWaitTest, ObserversSeeTheExitAndTheReaperStillGetsIt) {
    // A pane's terminal and the pane's waiter both want the status; neither
    // may take it from the other. Only the reaper removes the child.
    struct Case {
        const char* what;
        bool killed;
        // A plain function pointer, which the lambdas below convert to because they capture
        // nothing.
        bool (*check)(int status);
    };
    const Case cases[] = {
        {"exit code", false, [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 3; }},
        {"signal", true, [](int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // For the killed case the 3 is never used: that child pauses until SIGKILL, so its status
        // carries a signal and no exit code.
        pid_t pid = spawn_child(3, c.killed);
        ASSERT_GT(pid, 0);
        run([&]() -> asio::awaitable<void> {
            auto ex = co_await asio::this_coro::executor;
            auto terminal = spawn_joinable(ex, observe_child_exit(pid));
            auto waiter = spawn_joinable(ex, observe_child_exit(pid));
            if (c.killed) {
                ::kill(pid, SIGKILL);
            }
            // Pointers, because a braced list would copy the handles into const elements.
            for (auto* observer : {&terminal, &waiter}) {
                auto outcome = co_await observer->recv();
                // Three layers are checked in turn: an outcome arrived, the observer did not
                // throw, and the observation itself succeeded. The three stars below peel them off
                // to reach the status.
                ZENK_CO_ASSERT_TRUE(outcome && outcome->has_value() && (*outcome)->has_value());
                EXPECT_TRUE(c.check(***outcome));
            }
            // Comes after both observers have their answer, since reaping removes the child and a
            // later observation finds nothing.
            auto reaped = co_await wait_for_child(pid);
            ZENK_CO_ASSERT_TRUE(reaped.has_value());
            EXPECT_TRUE(c.check(*reaped));
            auto after = co_await observe_child_exit(pid);
            ZENK_CO_ASSERT_TRUE(!after.has_value());
            // With the child reaped, the observer gets an error value rather than an exception or
            // an endless wait.
            EXPECT_EQ(after.error(), std::errc::no_such_process);
        });
    }
}

TEST(ChildWaitTest, ChildReapedAlreadyIsAnError) {
    pid_t pid = spawn_child(0, false);
    ASSERT_GT(pid, 0);
    int status = 0;
    // Reaps the child directly, so the pid no longer names a child of this process when
    // wait_for_child gets it.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    run([&]() -> asio::awaitable<void> {
        auto result = co_await wait_for_child(pid);
        ZENK_CO_ASSERT_TRUE(!result.has_value());
        EXPECT_EQ(result.error(), std::errc::no_such_process);
    });
}

}  // namespace
}  // namespace zenk::async

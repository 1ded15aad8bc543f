/*
 * Drives coroutines on an io_context under a steady-clock deadline and turns stalls and escaped
 * exceptions into test results. run delegates to run_on, which waits through drain; spawn only
 * starts work, so the caller still has to run the context. wait_until touches no context and polls
 * on the calling thread.
 */
#include "test_support.hpp"

#include <memory>
#include <thread>

#include <boost/asio/co_spawn.hpp>

namespace zenk::async::testing {

void run_on(asio::io_context& ctx, const Coroutine& make) {
    // Shared with the completion handler: after a time-out the handler may
    // outlive this frame (it is destroyed with the context).
    struct Outcome {
        std::exception_ptr failure;
        bool finished = false;
    };
    auto outcome = std::make_shared<Outcome>();
    asio::co_spawn(ctx, make(), [outcome](std::exception_ptr e) {
        outcome->failure = e;
        outcome->finished = true;
    });
    bool drained = drain(ctx);
    if (outcome->failure) {
        std::rethrow_exception(outcome->failure);
    }
    // A time-out was already reported by drain. Running out of work with finished still false
    // means the coroutine is suspended and no handler is left to resume it.
    if (drained) {
        EXPECT_TRUE(outcome->finished) << "coroutine never finished";
    }
}

void run(const Coroutine& make) {
    asio::io_context ctx;
    run_on(ctx, make);
}

bool drain(asio::io_context& ctx) {
    ctx.run_until(std::chrono::steady_clock::now() + run_deadline);
    // run_until returns both at the deadline and when work runs out; only the latter leaves the
    // context stopped.
    bool out_of_work = ctx.stopped();
    if (!out_of_work) {
        ADD_FAILURE() << "still waiting after " << run_deadline.count() << " s: a wake-up was lost";
        ctx.stop();
    }
    // A stopped context would make the next run return at once.
    ctx.restart();
    return out_of_work;
}

void spawn(const asio::any_io_executor& executor, Coroutine make) {
    asio::co_spawn(executor, std::move(make), fail_on_exception);
}

void spawn(asio::io_context& ctx, Coroutine make) { spawn(ctx.get_executor(), std::move(make)); }

void FailOnException::operator()(std::exception_ptr e) const {
    if (!e) {
        return;
    }
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        ADD_FAILURE() << "task failed: " << ex.what();
    } catch (...) {
        ADD_FAILURE() << "task failed";
    }
}

bool wait_until(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + run_deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

}  // namespace zenk::async::testing

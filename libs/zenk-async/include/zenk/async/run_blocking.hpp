// Running blocking work on a thread pool and coming back to the caller.
//
// `co_await run_blocking(pool_executor, fn)` runs `fn()` on the pool (writes
// to a pane's terminal that may stall, waiting for a hook's shell command)
// and resumes the awaiting task on its own executor with fn's result; an
// exception thrown by `fn` is rethrown in the task. The work is not
// cancellable once started: a cancelled task still waits for it. A job the
// pool destroys without running it (the pool was stopped first) fails the
// task with operation_aborted ("blocking job dropped before it ran"). When the
// task's runtime ends first, the job's outcome is dropped (wait_list.hpp).
//
// With lock checks on, awaiting a pool while holding a lock that jobs of that
// pool take is reported: with every pool thread blocked on that lock, the job
// would never run (lock_order.hpp).
//
// Thread-safety: `fn` runs on a pool thread; it must not touch state owned by
// the task without its own synchronisation.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "zenk/async/detail/lock_graph.hpp"
#include "zenk/async/detail/wait_list.hpp"
#include "zenk/async/lock_order.hpp"

namespace zenk::async {

namespace detail {

// Stand-in result for void work.
struct VoidResult {};

template <typename F>
using BlockingResult = std::conditional_t<std::is_void_v<std::invoke_result_t<F>>, VoidResult, std::invoke_result_t<F>>;

// What a blocking job hands back to its caller.
template <typename R>
struct BlockingOutcome {
    std::exception_ptr failure;
    std::optional<R> result;
};

// The job posted to the pool. It owns its caller's wait and completes it
// exactly once: with fn's outcome when it runs, or with a failure when the
// pool destroys it unrun.
template <typename F, typename R>
class BlockingJob {
public:
    BlockingJob(F fn, std::shared_ptr<WaitNode<BlockingOutcome<R>>> caller, const void* pool)
        : fn_(std::move(fn)), caller_(std::move(caller)), pool_(pool) {}
    BlockingJob(BlockingJob&&) noexcept = default;
    BlockingJob& operator=(BlockingJob&&) = delete;
    ~BlockingJob() {
        if (caller_) {
            boost::system::system_error dropped(boost::asio::error::operation_aborted,
                                                "blocking job dropped before it ran");
            finish(BlockingOutcome<R>{std::make_exception_ptr(dropped), std::nullopt});
        }
    }

    void operator()() {
        BlockingOutcome<R> outcome;
        {
            ScopedRecord job(pool_ != nullptr ? enter_pool_job(pool_) : 0);
            try {
                if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
                    fn_();
                    outcome.result.emplace();
                } else {
                    outcome.result.emplace(fn_());
                }
            } catch (...) {
                outcome.failure = std::current_exception();
            }
        }
        finish(std::move(outcome));
    }

private:
    void finish(BlockingOutcome<R> outcome) {
        auto caller = std::move(caller_);
        caller->complete(caller, {}, std::move(outcome));
    }

    F fn_;
    std::shared_ptr<WaitNode<BlockingOutcome<R>>> caller_;
    const void* pool_;  // the pool's lock-check target, or null
};

template <typename PoolExecutor, typename F, typename CompletionToken>
auto async_run_blocking(const PoolExecutor& pool, F fn, const void* pool_target, CompletionToken&& token) {
    using R = BlockingResult<F>;
    return boost::asio::async_initiate<CompletionToken, void(boost::system::error_code, BlockingOutcome<R>)>(
        [](auto handler, PoolExecutor pool, F fn, const void* target) {
            auto caller = make_context_wait<BlockingOutcome<R>>(std::move(handler));
            boost::asio::post(pool, BlockingJob<F, R>(std::move(fn), std::move(caller), target));
        },
        token, pool, std::move(fn), pool_target);
}

}  // namespace detail

template <typename PoolExecutor, typename F>
boost::asio::awaitable<std::invoke_result_t<F>> run_blocking(PoolExecutor pool, F fn) {
    detail::check_no_blocking_lock_held("run_blocking");
    const void* target = nullptr;
    detail::ScopedRecord waiting;
    if (lock_checks_enabled) {
        target = detail::pool_target(boost::asio::query(pool, boost::asio::execution::context));
        auto owner = detail::LockOwner::of(co_await boost::asio::this_coro::cancellation_state);
        waiting = detail::ScopedRecord(detail::record_target_wait(owner, target));
    }
    auto outcome = co_await detail::async_run_blocking(pool, std::move(fn), target, boost::asio::use_awaitable);
    if (outcome.failure) {
        std::rethrow_exception(outcome.failure);
    }
    if constexpr (!std::is_void_v<std::invoke_result_t<F>>) {
        co_return std::move(*outcome.result);
    }
}

}  // namespace zenk::async

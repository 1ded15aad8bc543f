// Running blocking work on a thread pool and coming back to the caller.
//
// `co_await run_blocking(pool_executor, fn)` runs `fn()` on the pool (writes
// to a pane's terminal that may stall, waiting for a hook's shell command)
// and resumes the awaiting task on its own executor with fn's result; an
// exception thrown by `fn` is rethrown in the task. The work is not
// cancellable once started: a cancelled task still waits for it.
//
// Thread-safety: `fn` runs on a pool thread; it must not touch state owned by
// the task without its own synchronisation.
#pragma once

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zenk/async/lock_order.hpp"

namespace zenk::async {

namespace detail {

// Stand-in result for void work.
struct VoidResult {};

template <typename F>
using BlockingResult = std::conditional_t<std::is_void_v<std::invoke_result_t<F>>, VoidResult, std::invoke_result_t<F>>;

template <typename PoolExecutor, typename F, typename CompletionToken>
auto async_run_blocking(const PoolExecutor& pool, F fn, CompletionToken&& token) {
    using R = BlockingResult<F>;
    return boost::asio::async_initiate<CompletionToken, void(std::exception_ptr, std::optional<R>)>(
        [](auto handler, PoolExecutor pool, F fn) {
            namespace asio = boost::asio;
            auto home = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
            asio::post(pool, [handler = std::move(handler), fn = std::move(fn), home]() mutable {
                std::exception_ptr failure;
                std::optional<R> result;
                try {
                    if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
                        fn();
                        result.emplace();
                    } else {
                        result.emplace(fn());
                    }
                } catch (...) {
                    failure = std::current_exception();
                }
                asio::post(home, [handler = std::move(handler), failure, result = std::move(result)]() mutable {
                    std::move(handler)(failure, std::move(result));
                });
            });
        },
        token, pool, std::move(fn));
}

}  // namespace detail

template <typename PoolExecutor, typename F>
boost::asio::awaitable<std::invoke_result_t<F>> run_blocking(PoolExecutor pool, F fn) {
    detail::check_no_blocking_lock_held("run_blocking");
    auto result = co_await detail::async_run_blocking(pool, std::move(fn), boost::asio::use_awaitable);
    if constexpr (!std::is_void_v<std::invoke_result_t<F>>) {
        co_return std::move(*result);
    }
}

}  // namespace zenk::async

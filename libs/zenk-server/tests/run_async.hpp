// Runs one coroutine to completion on a fresh io_context, failing the test
// when it does not finish within a deadline. Work the coroutine leaves
// behind (timers) is not waited for.
#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "zenk/async/task_set.hpp"

namespace zenk::server::testing {

template <typename T>
boost::asio::awaitable<void> store_result(boost::asio::awaitable<T> task, std::optional<T>& out,
                                          boost::asio::io_context& io) {
    out.emplace(co_await std::move(task));
    io.stop();
}

template <typename T>
T run_async(boost::asio::awaitable<T> task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    boost::asio::io_context io;
    std::optional<T> result;
    std::exception_ptr failure;
    async::spawn_logged(io.get_executor(), store_result(std::move(task), result, io), "test task",
                        [&](std::string_view, std::exception_ptr e) {
                            failure = e;
                            io.stop();
                        });
    io.run_for(limit);
    if (failure) std::rethrow_exception(failure);
    if (!result) {
        ADD_FAILURE() << "the task did not finish in time";
        throw std::runtime_error("timed out");
    }
    return std::move(*result);
}

inline boost::asio::awaitable<bool> as_bool(boost::asio::awaitable<void> task) {
    co_await std::move(task);
    co_return true;
}

inline void run_async(boost::asio::awaitable<void> task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    run_async(as_bool(std::move(task)), limit);
}

}  // namespace zenk::server::testing

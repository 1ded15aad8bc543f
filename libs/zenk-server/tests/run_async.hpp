// Runs one coroutine to completion on a fresh io_context, failing the test
// when it does not finish within a deadline.
#pragma once

#include <chrono>
#include <exception>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace zenk::server::testing {

template <typename T>
T run_async(boost::asio::awaitable<T> task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    boost::asio::io_context io;
    std::optional<T> result;
    std::exception_ptr failure;
    boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
        failure = e;
        if (!e) result.emplace(std::move(value));
        io.stop();  // work the task left behind (timers) is not waited for
    });
    io.run_for(limit);
    if (failure) std::rethrow_exception(failure);
    if (!result) {
        ADD_FAILURE() << "the task did not finish in time";
        throw std::runtime_error("timed out");
    }
    return std::move(*result);
}

inline void run_async(boost::asio::awaitable<void> task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    run_async(
        [](boost::asio::awaitable<void> inner) -> boost::asio::awaitable<bool> {
            co_await std::move(inner);
            co_return true;
        }(std::move(task)),
        limit);
}

}  // namespace zenk::server::testing

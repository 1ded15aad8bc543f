// Runs corvane tasks to completion in unit tests, each call on a fresh
// io_context. The runtime machinery is compiled once, in run_task.cpp, so
// test files only instantiate the awaiting of their own result types.
#pragma once

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "corvane/task.hpp"

namespace corvane_test {

// Runs the task; an exception thrown by it is rethrown here.
void run_task(corvane::Task<void> task);

// Runs the tasks side by side on one io_context until all have ended.
void run_tasks_together(std::vector<corvane::Task<void>> tasks);

// Runs the task and emits a terminal cancellation to it after `delay`.
void run_task_cancelled_after(corvane::Task<void> task, std::chrono::milliseconds delay);

template <class T>
corvane::Task<void> store_result(corvane::Task<T> task, std::optional<T>& out) {
    out.emplace(co_await std::move(task));
}

template <class T>
T run_task(corvane::Task<T> task) {
    std::optional<T> out;
    run_task(store_result(std::move(task), out));
    return std::move(*out);
}

}  // namespace corvane_test

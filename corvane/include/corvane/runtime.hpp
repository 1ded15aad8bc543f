// The program's runtime: an io_context served by a small thread pool, on
// which the command runs as the root task.
#pragma once

#include <exception>
#include <functional>

#include "corvane/task.hpp"

namespace corvane {

// Runs `root` to completion on an io_context served by `threads` threads (the
// calling thread among them) and returns its value. The root and every task
// it starts without an executor of its own run on one strand: a coroutine
// chain and the branches of its races never run on two threads at once, while
// operations that complete on other threads (the HTTP worker, strands of
// their own) hand their results back through it. An exception that escapes
// the root goes to `on_exception`, and the run returns 1. Throws
// std::system_error when the io_context cannot be built.
int run_root_task(Task<int> root, unsigned threads, const std::function<void(std::exception_ptr)>& on_exception);

}  // namespace corvane

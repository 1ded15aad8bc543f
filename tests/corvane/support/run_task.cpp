/*
 * Drives coroutine tasks on a local io_context in the calling thread. Each task is spawned with a
 * completion handler that stores its exception, `run` blocks until no work is left, and the stored
 * exception is then rethrown to the caller.
 */
#include "run_task.hpp"

#include <exception>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

namespace corvane_test {

void run_tasks_together(std::vector<corvane::Task<void>> tasks) {
    boost::asio::io_context io;
    std::exception_ptr failure;
    for (auto& task : tasks) {
        boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) {
            // The first failure to arrive is kept; the remaining tasks still run to their end
            // before it is rethrown.
            if (e && !failure) failure = e;
        });
    }
    io.run();
    if (failure) std::rethrow_exception(failure);
}

void run_task(corvane::Task<void> task) {
    std::vector<corvane::Task<void>> one;
    one.push_back(std::move(task));
    run_tasks_together(std::move(one));
}

void run_task_cancelled_after(corvane::Task<void> task, std::chrono::milliseconds delay) {
    boost::asio::io_context io;
    boost::asio::cancellation_signal signal;
    std::exception_ptr failure;
    bool done = false;
    boost::asio::co_spawn(io, std::move(task), boost::asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e) {
                              failure = e;
                              done = true;
                          }));
    boost::asio::steady_timer timer(io, delay);
    // The timer counts as work, so `run` lasts at least `delay` even when the task ends sooner;
    // `done` then holds back the signal.
    timer.async_wait([&](const boost::system::error_code&) {
        if (!done) signal.emit(boost::asio::cancellation_type::terminal);
    });
    io.run();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace corvane_test

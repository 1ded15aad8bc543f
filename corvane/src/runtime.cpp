#include "corvane/runtime.hpp"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

namespace corvane {

int run_root_task(Task<int> root, unsigned threads, const std::function<void(std::exception_ptr)>& on_exception) {
    threads = std::max(threads, 1u);
    boost::asio::io_context runtime(static_cast<int>(threads));
    int status = 1;
    // Asio's cancellation slots and the state of a parallel group are not
    // thread-safe: without the strand, a race's winner completing on one
    // thread cancels the loser while the loser's own completion runs on
    // another.
    boost::asio::co_spawn(boost::asio::make_strand(runtime), std::move(root),
                          [&](std::exception_ptr failure, int code) {
                              if (failure) {
                                  on_exception(failure);
                                  code = 1;
                              }
                              status = code;
                              runtime.stop();
                          });
    std::vector<std::thread> pool;
    for (unsigned i = 1; i < threads; ++i) {
        try {
            pool.emplace_back([&] { runtime.run(); });
        } catch (const std::system_error&) {
            break;  // fewer threads serve as well, only slower
        }
    }
    runtime.run();
    for (auto& t : pool) t.join();
    return status;
}

}  // namespace corvane

/*
 * Polls the condition between 5 ms slices of handlers on the calling thread, and tests it before
 * the deadline, so a late success still returns true.
 */
#include "io_runner.hpp"

#include <boost/asio/io_context.hpp>

namespace zenk::server::testing {

bool run_io_until(boost::asio::io_context& io, const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (io.stopped()) io.restart();
        io.run_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace zenk::server::testing

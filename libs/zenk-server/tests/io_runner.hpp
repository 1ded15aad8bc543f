// Runs a test's io_context until a condition holds: the loop of the fixtures
// that drive the server's tasks from the test thread, compiled once.
#pragma once

#include <chrono>
#include <functional>

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace zenk::server::testing {

// Runs `io` in short slices until `done` holds, restarting it when it ran out
// of work; false once `limit` has passed without it (the limit only bounds a
// failing test).
bool run_io_until(boost::asio::io_context& io, const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace zenk::server::testing

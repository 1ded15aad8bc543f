// PaneTerminalReaper: ends pane programs off the caller's thread.
//
// Ending a pane's program is a hang-up, a grace for the program to exit, a
// kill and a wait for the kill to take effect (100 ms and 500 ms). Done in
// place, that held the caller's thread, usually the runtime thread holding
// the server-state lock, for up to 600 ms per stubborn pane. The caller now
// sends the hang-up itself and hands the child and its master here; the
// reaper waits for the exit through a pidfd against a timer on the runtime,
// kills the process group when the grace passes, waits again, and closes the
// master at the end. A child that survives the kill wait is abandoned.
//
// The server's shutdown releases its state on the runtime and then awaits
// `drain()`, so that every program has been ended before the process exits.
//
// Thread-safety: `finish_termination` may be called from any thread (pane
// terminals are released on background command threads too); `drain` runs
// on the runtime.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "zenk/pty/child_command.hpp"

namespace boost::asio {
class io_context;
}

namespace zenk::server {

struct TerminationTimings {
    std::chrono::milliseconds hangup_grace{100};
    std::chrono::milliseconds kill_wait{500};
};

class PaneTerminalReaper {
public:
    // Told of every finished termination: the child's pid and its wait
    // status, or nothing when it could not be waited for or was abandoned.
    using Observer = std::function<void(pid_t pid, std::optional<int> wait_status)>;

    // `runtime`: the server's runtime, where terminations run.
    static std::shared_ptr<PaneTerminalReaper> create(boost::asio::any_io_executor runtime,
                                                      TerminationTimings timings = {}, Observer observer = {});
    static std::shared_ptr<PaneTerminalReaper> create(boost::asio::io_context& runtime, TerminationTimings timings = {},
                                                      Observer observer = {});
    ~PaneTerminalReaper();
    PaneTerminalReaper(const PaneTerminalReaper&) = delete;
    PaneTerminalReaper& operator=(const PaneTerminalReaper&) = delete;

    // Takes over a child that has just been sent SIGHUP and runs the rest of
    // its termination on the runtime. Returns at once.
    void finish_termination(pty::PtyChild child, pty::PtyMaster master);

    // Terminations handed over and not yet finished.
    std::size_t pending() const;
    // Completes once no termination is pending, including ones handed over
    // while waiting.
    boost::asio::awaitable<void> drain();

    struct State;  // shared with the running terminations; defined in the source

private:
    explicit PaneTerminalReaper(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace zenk::server

// ShutdownWatchdog: a bound on how long a server may take to shut down.
//
// Shutdown waits for connections, the lifecycle task and every pane
// program's termination, each with a deadline of its own; a wait that misses
// its wake-up would still leave a server that has closed its socket and
// said goodbye to its clients running for ever, with its panes alive. The
// serve task arms a watchdog when its shutdown begins and disarms it by
// destroying it when the shutdown is done; a watchdog still armed when its
// bound passes reports the stall and ends the process at once. Closing the
// process's descriptors then hangs up every pane, as a normal exit would.
//
// Thread-safety: the watchdog's own thread only waits and exits; create and
// destroy it from one thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zenk::server {

class ShutdownWatchdog {
public:
    // What runs when the bound passes; the default reports the stall and
    // ends the process with status 1.
    using Expiry = std::function<void()>;

    explicit ShutdownWatchdog(std::chrono::nanoseconds bound, Expiry expiry = {});
    ~ShutdownWatchdog();  // disarms; never runs the expiry after it returns
    ShutdownWatchdog(const ShutdownWatchdog&) = delete;
    ShutdownWatchdog& operator=(const ShutdownWatchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable disarmed_changed_;
    bool disarmed_ = false;
    std::thread thread_;
};

// The bound for a server whose shutdown waits use `drain_deadline`: the
// start-up configuration's end, the connections' two drains, the lifecycle
// task's, and room for the pane programs' termination (hang-up grace and
// kill wait) besides.
std::chrono::nanoseconds shutdown_bound(std::chrono::nanoseconds drain_deadline);

}  // namespace zenk::server

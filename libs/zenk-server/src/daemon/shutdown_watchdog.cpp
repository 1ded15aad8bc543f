/*
 * Runs a thread that waits until it is disarmed or the bound passes, and in the second case calls
 * the expiry, by default one that warns and ends the process.
 */
#include "daemon/shutdown_watchdog.hpp"

#include <unistd.h>

#include <string>

#include "diagnostics/diagnostics.hpp"

namespace zenk::server {

namespace {

constexpr std::chrono::seconds kTerminationRoom{5};

void end_stalled_server(std::chrono::nanoseconds bound) {
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(bound).count();
    diag_warn("server shutdown did not finish within " + std::to_string(millis) + " ms; exiting");
    ::_exit(1);
}

}  // namespace

ShutdownWatchdog::ShutdownWatchdog(std::chrono::nanoseconds bound, Expiry expiry) {
    if (!expiry) expiry = [bound] { end_stalled_server(bound); };
    thread_ = std::thread([this, bound, expiry = std::move(expiry)] {
        std::unique_lock lock(mutex_);
        if (disarmed_changed_.wait_for(lock, bound, [this] { return disarmed_; })) return;
        // Unlocked first, so that an expiry that returns or runs long does not hold the mutex the
        // destructor needs.
        lock.unlock();
        expiry();
    });
}

ShutdownWatchdog::~ShutdownWatchdog() {
    {
        std::lock_guard lock(mutex_);
        disarmed_ = true;
    }
    disarmed_changed_.notify_all();
    thread_.join();
}

std::chrono::nanoseconds shutdown_bound(std::chrono::nanoseconds drain_deadline) {
    // A drain deadline of 2 s gives 4 * 2 + 5 = 13 s.
    return 4 * drain_deadline + kTerminationRoom;
}

}  // namespace zenk::server

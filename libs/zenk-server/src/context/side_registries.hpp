// Side registries of the request handler that the server core only creates
// empty; each grows into its own file with the feature that fills it.
//
// Thread-safety: external synchronization (each behind its own lock in the
// request handler).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "context/wait_for_store.hpp"

namespace zenk::server {

// Silence monitoring of windows: at most one timer per (session, window
// index); alerts/silence_timers.hpp runs them.
struct SilenceTimerTask;
struct SilenceTimerRuntime;
struct SilenceTimerState {
    std::uint64_t generation = 0;
    // The window's ids when the timer was set: a timer left under a key
    // that now names another window never alerts it.
    std::uint32_t session_id = 0;
    std::uint32_t window_id = 0;
    std::chrono::steady_clock::time_point deadline{};
    std::shared_ptr<SilenceTimerTask> task;
};
struct SilenceTimers {
    std::map<std::pair<std::string, std::uint32_t>, SilenceTimerState> timers;
    // Generations come from one counter, so none is ever given twice.
    std::uint64_t last_generation = 0;
    // Where timer tasks run; installed with the first pane's callbacks.
    std::shared_ptr<SilenceTimerRuntime> runtime;
};

// Pane id → (content fingerprint, revision) of client-library pane snapshots.
struct PaneSnapshotRevisionRegistry {
    std::map<std::uint32_t, std::pair<std::uint64_t, std::uint64_t>> revisions;
};

}  // namespace zenk::server

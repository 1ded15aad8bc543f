// Side registries of the request handler that the server core only creates
// empty; each grows into its own file with the feature that fills it.
//
// Thread-safety: external synchronization (each behind its own lock in the
// request handler).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zenk::server {

// Silence monitoring of windows: one timer per (session, window index).
struct SilenceTimerState {};
using SilenceTimers = std::map<std::pair<std::string, std::uint32_t>, SilenceTimerState>;

// The history of the command prompt, by prompt type.
struct PromptHistoryStore {
    std::map<std::string, std::vector<std::string>> entries;
};

// The channels of `wait-for`; after `shutdown` no new waiter is accepted.
struct WaitForStore {
    bool shut_down = false;
    void shutdown() { shut_down = true; }
};

// Pane id → (content fingerprint, revision) of client-library pane snapshots.
struct PaneSnapshotRevisionRegistry {
    std::map<std::uint32_t, std::pair<std::uint64_t, std::uint64_t>> revisions;
};

}  // namespace zenk::server

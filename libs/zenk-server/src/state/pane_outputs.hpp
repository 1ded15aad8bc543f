// What the output registry of ServerState gives: the per-pane objects taken
// out of one runtime session to be filed under another. (What it takes, the
// setup of a pane's reader, is panes/pane_runtime.hpp.)
//
// Thread-safety: plain values.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "state/server_state.hpp"

namespace zenk::server {

struct RemovedPaneOutputs {
    std::unordered_map<proto::PaneId, PaneTranscriptHandle> transcripts;
    std::unordered_map<proto::PaneId, PaneOutputSender> outputs;
    std::unordered_map<proto::PaneId, std::uint64_t> generations;
    std::unordered_map<proto::PaneId, AttachedSubmittedLine> submitted_lines;
    std::unordered_map<proto::PaneId, PaneExitMetadata> exit_records;
};

// Titles a fresh transcript with the machine's host name (written through
// the emulator, no bell reported); nothing when the title is already set.
void seed_initial_pane_title(const PaneTranscriptHandle& transcript);

}  // namespace zenk::server

// What the output registry of ServerState takes and gives: the setup of a
// pane's reader, and the per-pane objects taken out of one runtime session
// to be filed under another.
//
// Thread-safety: plain values.
#pragma once

#include <cstdint>
#include <unordered_map>

#include <boost/asio/any_io_executor.hpp>

#include "state/server_state.hpp"
#include "panes/pane_output_reader.hpp"

namespace zenk::server {

struct PaneReaderSetup {
    boost::asio::any_io_executor executor;  // the server's runtime, where the reader runs
    pty::PtyMaster reader;                  // a clone of the pane's master
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    PaneOutputCallback on_chunk;
    PaneExitCallback on_exit;
};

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

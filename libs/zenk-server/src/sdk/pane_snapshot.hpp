// Pane snapshots for the client library: the visible cells of a pane with
// its cursor, and a revision per pane that grows only when what the
// snapshot covers changed (a content fingerprint decides).
//
// Thread-safety: plain functions; the revision registry lives behind the
// request handler's blocking lock.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zenk/proto/response_records_sdk.hpp"

namespace zenk::core {
class Screen;
}

namespace zenk::server {

struct PaneSnapshotRevisionRegistry;

namespace pane_snapshot {

// `rows` rows of exactly `cols` cells from absolute line `first_line` on,
// cut or padded with blank cells.
std::vector<proto::PaneSnapshotCell> collect_cells(const core::Screen& screen, std::uint16_t cols, std::uint16_t rows,
                                                   std::uint64_t first_line);

// SipHash-1-3 with a zero key, over the snapshot's content; never 0.
std::uint64_t compute_snapshot_fingerprint(std::uint16_t cols, std::uint16_t rows,
                                           std::span<const proto::PaneSnapshotCell> cells,
                                           const proto::PaneSnapshotCursor& cursor, std::uint64_t output_sequence,
                                           std::uint64_t history_length, std::uint64_t history_bytes,
                                           std::uint32_t pane_id);

// 1 for a pane's first fingerprint; one more whenever it changes.
std::uint64_t revision_for(PaneSnapshotRevisionRegistry& registry, std::uint32_t pane_id, std::uint64_t fingerprint);

}  // namespace pane_snapshot

}  // namespace zenk::server

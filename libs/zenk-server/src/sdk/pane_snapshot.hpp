// Pane snapshots for the client library: the visible cells of a pane with
// its cursor, and a revision per pane that grows only when what the
// snapshot covers changed (a content fingerprint decides).
//
// A snapshot is taken at one moment and sent as its client reads it: its
// rows are kept in the compact form of the history (a pane of 2000 by 1000
// cells of text in about 2 MB, where its answer takes 58 MB) and made into
// the answer a frame at a time, so a client that does not read costs the
// server its rows and one frame.
//
// Thread-safety: plain functions and values; a SnapshotAnswer is taken
// under the pane's transcript lock and then belongs to the one connection
// that sends it. The revision registry lives behind the request handler's
// blocking lock.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zenk/core/grid/grid_cell.hpp"
#include "zenk/core/grid/line_ring.hpp"
#include "zenk/proto/answer_pieces.hpp"
#include "zenk/proto/response_records_sdk.hpp"
#include "zenk/text/siphash.hpp"

namespace zenk::core {
class Screen;
}

namespace zenk::server {

struct PaneSnapshotRevisionRegistry;

namespace pane_snapshot {

// What the fingerprint covers besides the cells and the cursor.
struct PaneFacts {
    std::uint64_t output_sequence = 0;
    std::uint64_t history_length = 0;
    std::uint64_t history_bytes = 0;
    std::uint32_t pane_id = 0;
};

// SipHash-1-3 with a zero key over the snapshot's content, fed its cells
// in order a stretch at a time; never 0.
class Fingerprint {
public:
    Fingerprint(std::uint16_t cols, std::uint16_t rows, const proto::PaneSnapshotCursor& cursor);

    void add(std::span<const proto::PaneSnapshotCell> cells);
    std::uint64_t finish(const PaneFacts& facts);

private:
    // Hashes the run of equal cells that ends here.
    void end_run();

    text::SipHasher13 hasher_{0, 0};
    std::vector<std::uint8_t> input_;
    proto::PaneSnapshotCell run_cell_;
    std::uint32_t run_ = 0;
};

// The fingerprint of a snapshot whose cells are all at hand.
std::uint64_t compute_snapshot_fingerprint(std::uint16_t cols, std::uint16_t rows,
                                           std::span<const proto::PaneSnapshotCell> cells,
                                           const proto::PaneSnapshotCursor& cursor, std::uint64_t output_sequence,
                                           std::uint64_t history_length, std::uint64_t history_bytes,
                                           std::uint32_t pane_id);

// 1 for a pane's first fingerprint; one more whenever it changes.
std::uint64_t revision_for(PaneSnapshotRevisionRegistry& registry, std::uint32_t pane_id, std::uint64_t fingerprint);

// The payload of a pane-snapshot answer: `rows` rows of exactly `cols`
// cells from absolute line `first_line` on (cut, or padded with blank
// cells, rows past the last line blank), the cursor, and the revision set
// once the fingerprint has been looked up.
class SnapshotAnswer final : public proto::codec::AnswerSource {
public:
    SnapshotAnswer(const core::Screen& screen, std::uint16_t cols, std::uint16_t rows, std::uint64_t first_line,
                   const proto::PaneSnapshotCursor& cursor, const PaneFacts& facts);

    std::uint64_t fingerprint() const { return fingerprint_; }
    void set_revision(std::uint64_t revision) { revision_ = revision; }
    // The answer without its cells: what it is, for those who only look.
    proto::PaneSnapshotResponse head() const;

    std::size_t payload_length() const override { return length_; }
    void produce(proto::Bytes& out, std::size_t want) override;

private:
    // Row `row`'s cells into row_.
    void read_row(std::size_t row);

    std::uint16_t cols_;
    std::uint16_t rows_;
    proto::PaneSnapshotCursor cursor_;
    std::uint64_t revision_ = 0;
    std::uint64_t fingerprint_ = 0;
    std::size_t length_ = 0;
    // The rows that exist, frozen; the rest are blank.
    core::LineRing lines_;
    // How far the payload has been made: its head, then rows, then its end.
    bool head_made_ = false;
    std::size_t next_row_ = 0;
    bool ended_ = false;
    std::vector<core::GridCell> grid_row_;
    std::vector<proto::PaneSnapshotCell> row_;
};

}  // namespace pane_snapshot

}  // namespace zenk::server

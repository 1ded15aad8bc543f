#include "sdk/pane_snapshot.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "zenk/core/grid/grid.hpp"
#include "zenk/core/screen/screen.hpp"
#include "zenk/proto/codec.hpp"
#include "zenk/proto/response.hpp"
#include "context/side_registries.hpp"

namespace zenk::server::pane_snapshot {

namespace {

const proto::PaneSnapshotCell kBlank{" ", 1, false, 0, 8, 8, 8, 0};

// What the fingerprint hashes, integers little-endian at their width: the
// size and cursor (row, col, visible, style); for each run of equal cells,
// the cell's text, a 0xff delimiter, width, padding, attributes, fg, bg, us
// and link, and the run's length (a pane holds fewer than 2^32 cells); then
// the output sequence, history length and bytes and the pane.
constexpr std::size_t kHeadBytes = 2 + 2 + 2 + 2 + 1 + 4;
constexpr std::size_t kCellBytes = 1 + 1 + 1 + 2 + 4 + 4 + 4 + 4 + 4;
constexpr std::size_t kTailBytes = 8 + 8 + 8 + 4;
// Runs hashed together, so that the hasher is fed large stretches.
constexpr std::size_t kHashStretch = 4096;

template <int Width>
std::uint8_t* put_le(std::uint8_t* out, std::uint64_t value) {
    for (int i = 0; i < Width; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return out + Width;
}

proto::PaneSnapshotCell snapshot_cell(const core::GridCell& cell) {
    return proto::PaneSnapshotCell{std::string(cell.text()), static_cast<std::uint8_t>(cell.width), cell.is_padding(),
                                   cell.attributes, cell.fg, cell.bg, cell.us, cell.link};
}

// A row of exactly `cols` cells from a line's stored cells (the grid's
// blanks past them are the filler cell).
void row_cells(std::span<const core::GridCell> line, std::uint16_t cols, std::vector<proto::PaneSnapshotCell>& out) {
    out.clear();
    const std::size_t take = std::min<std::size_t>(cols, line.size());
    for (std::size_t c = 0; c < take; ++c) out.push_back(snapshot_cell(line[c]));
    out.resize(cols, kBlank);
}

}  // namespace

Fingerprint::Fingerprint(std::uint16_t cols, std::uint16_t rows, const proto::PaneSnapshotCursor& cursor) {
    input_.resize(kHeadBytes);
    std::uint8_t* out = input_.data();
    out = put_le<2>(out, cols);
    out = put_le<2>(out, rows);
    out = put_le<2>(out, cursor.row);
    out = put_le<2>(out, cursor.col);
    out = put_le<1>(out, cursor.visible ? 1 : 0);
    put_le<4>(out, cursor.style);
}

void Fingerprint::add(std::span<const proto::PaneSnapshotCell> cells) {
    // A tall pane is mostly blank rows: each run of equal cells is hashed
    // once with its length.
    for (const proto::PaneSnapshotCell& cell : cells) {
        if (run_ > 0 && cell == run_cell_) {
            ++run_;
            continue;
        }
        if (run_ > 0) end_run();
        run_cell_ = cell;
        run_ = 1;
    }
}

void Fingerprint::end_run() {
    const auto& cell = run_cell_;
    const std::size_t at = input_.size();
    input_.resize(at + cell.text.size() + kCellBytes);
    std::uint8_t* out = input_.data() + at;
    out = std::copy(cell.text.begin(), cell.text.end(), out);
    // The text ends at a byte that UTF-8 never holds.
    out = put_le<1>(out, 0xff);
    out = put_le<1>(out, cell.width);
    out = put_le<1>(out, cell.padding ? 1 : 0);
    out = put_le<2>(out, cell.attributes);
    out = put_le<4>(out, static_cast<std::uint32_t>(cell.fg));
    out = put_le<4>(out, static_cast<std::uint32_t>(cell.bg));
    out = put_le<4>(out, static_cast<std::uint32_t>(cell.us));
    out = put_le<4>(out, cell.link);
    put_le<4>(out, run_);
    run_ = 0;
    if (input_.size() >= kHashStretch) {
        hasher_.update(input_);
        input_.clear();
    }
}

std::uint64_t Fingerprint::finish(const PaneFacts& facts) {
    if (run_ > 0) end_run();
    const std::size_t at = input_.size();
    input_.resize(at + kTailBytes);
    std::uint8_t* out = input_.data() + at;
    out = put_le<8>(out, facts.output_sequence);
    out = put_le<8>(out, facts.history_length);
    out = put_le<8>(out, facts.history_bytes);
    put_le<4>(out, facts.pane_id);
    hasher_.update(input_);
    input_.clear();
    const std::uint64_t hash = hasher_.finish();
    return hash == 0 ? std::numeric_limits<std::uint64_t>::max() : hash;
}

std::uint64_t compute_snapshot_fingerprint(std::uint16_t cols, std::uint16_t rows,
                                           std::span<const proto::PaneSnapshotCell> cells,
                                           const proto::PaneSnapshotCursor& cursor, std::uint64_t output_sequence,
                                           std::uint64_t history_length, std::uint64_t history_bytes,
                                           std::uint32_t pane_id) {
    Fingerprint fingerprint(cols, rows, cursor);
    fingerprint.add(cells);
    return fingerprint.finish(PaneFacts{output_sequence, history_length, history_bytes, pane_id});
}

std::uint64_t revision_for(PaneSnapshotRevisionRegistry& registry, std::uint32_t pane_id, std::uint64_t fingerprint) {
    auto [it, inserted] = registry.revisions.try_emplace(pane_id, fingerprint, 1);
    if (inserted) return 1;
    auto& [last, revision] = it->second;
    if (last != fingerprint) {
        last = fingerprint;
        if (revision != std::numeric_limits<std::uint64_t>::max()) ++revision;
    }
    return revision;
}

SnapshotAnswer::SnapshotAnswer(const core::Screen& screen, std::uint16_t cols, std::uint16_t rows,
                               std::uint64_t first_line, const proto::PaneSnapshotCursor& cursor,
                               const PaneFacts& facts)
    : cols_(cols), rows_(rows), cursor_(cursor), lines_(rows) {
    const core::Grid& grid = screen.grid();
    if (cols_ > 0) grid.freeze_lines(static_cast<std::size_t>(first_line), rows_, lines_);
    // The payload's length and the fingerprint, a row at a time: the tag,
    // the size and the cells' count, the cells, the cursor and the revision.
    Fingerprint fingerprint(cols_, rows_, cursor_);
    length_ = 4 + 2 + 2 + 8;
    for (std::size_t r = 0; cols_ > 0 && r < rows_; ++r) {
        read_row(r);
        fingerprint.add(row_);
        for (const proto::PaneSnapshotCell& cell : row_) length_ += proto::encoded_size(cell);
    }
    length_ += 2 + 2 + 1 + 4 + 8;
    fingerprint_ = fingerprint.finish(facts);
}

void SnapshotAnswer::read_row(std::size_t row) {
    if (row < lines_.size()) {
        core::Grid::read_frozen(lines_[row], grid_row_);
    } else {
        grid_row_.clear();
    }
    row_cells(grid_row_, cols_, row_);
}

proto::PaneSnapshotResponse SnapshotAnswer::head() const {
    proto::PaneSnapshotResponse head;
    head.cols = cols_;
    head.rows = rows_;
    head.cursor = cursor_;
    head.revision = revision_;
    return head;
}

void SnapshotAnswer::produce(proto::Bytes& out, std::size_t want) {
    proto::Encoder e(std::move(out));
    const std::size_t goal = e.size() + want;
    if (!head_made_) {
        e.put_tag(static_cast<std::uint32_t>(proto::ResponseKind::PaneSnapshot));
        e.put_u16(cols_);
        e.put_u16(rows_);
        e.put_u64(std::uint64_t{cols_} * rows_);
        head_made_ = true;
    }
    for (; cols_ > 0 && next_row_ < rows_ && e.size() < goal; ++next_row_) {
        read_row(next_row_);
        proto::encode_items(e, row_);
    }
    if (!ended_ && (cols_ == 0 || next_row_ == rows_) && e.size() < goal) {
        encode(e, cursor_);
        e.put_u64(revision_);
        ended_ = true;
        // Nothing of the snapshot is needed any more.
        lines_.clear();
        grid_row_ = {};
        row_ = {};
    }
    out = std::move(e).take();
}

}  // namespace zenk::server::pane_snapshot

#include "sdk/pane_snapshot.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "zenk/core/grid/grid.hpp"
#include "zenk/core/screen/screen.hpp"
#include "zenk/text/siphash.hpp"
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

template <int Width>
std::uint8_t* put_le(std::uint8_t* out, std::uint64_t value) {
    for (int i = 0; i < Width; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return out + Width;
}

}  // namespace

std::vector<proto::PaneSnapshotCell> collect_cells(const core::Screen& screen, std::uint16_t cols, std::uint16_t rows,
                                                   std::uint64_t first_line) {
    std::vector<proto::PaneSnapshotCell> cells;
    if (cols == 0 || rows == 0) return cells;
    cells.reserve(static_cast<std::size_t>(cols) * rows);
    // The grid's own cells, read into one buffer for every row: only the
    // stored cells, since the grid's blanks past them are the filler cell.
    const core::Grid& grid = screen.grid();
    std::vector<core::GridCell> line;
    for (std::uint16_t r = 0; r < rows; ++r) {
        std::size_t row_start = cells.size();
        if (grid.read_line(static_cast<std::size_t>(first_line + r), line, false)) {
            std::size_t take = std::min<std::size_t>(cols, line.size());
            for (std::size_t c = 0; c < take; ++c) {
                const core::GridCell& cell = line[c];
                cells.push_back(proto::PaneSnapshotCell{std::string(cell.text()), static_cast<std::uint8_t>(cell.width),
                                                        cell.is_padding(), cell.attributes, cell.fg, cell.bg, cell.us,
                                                        cell.link});
            }
        }
        cells.resize(row_start + cols, kBlank);
    }
    return cells;
}

std::uint64_t compute_snapshot_fingerprint(std::uint16_t cols, std::uint16_t rows,
                                           std::span<const proto::PaneSnapshotCell> cells,
                                           const proto::PaneSnapshotCursor& cursor, std::uint64_t output_sequence,
                                           std::uint64_t history_length, std::uint64_t history_bytes,
                                           std::uint32_t pane_id) {
    // A tall pane is mostly blank rows: each run of equal cells is hashed
    // once with its length. The runs are found first, so that the input is
    // sized once and written through a pointer.
    std::vector<std::uint32_t> runs;
    std::size_t size = kHeadBytes + kTailBytes;
    for (std::size_t i = 0; i < cells.size();) {
        std::size_t end = i + 1;
        while (end < cells.size() && cells[end] == cells[i]) ++end;
        runs.push_back(static_cast<std::uint32_t>(end - i));
        size += cells[i].text.size() + kCellBytes;
        i = end;
    }
    std::vector<std::uint8_t> bytes(size);
    std::uint8_t* out = bytes.data();
    out = put_le<2>(out, cols);
    out = put_le<2>(out, rows);
    out = put_le<2>(out, cursor.row);
    out = put_le<2>(out, cursor.col);
    out = put_le<1>(out, cursor.visible ? 1 : 0);
    out = put_le<4>(out, cursor.style);
    std::size_t first = 0;
    for (std::uint32_t run : runs) {
        const auto& cell = cells[first];
        first += run;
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
        out = put_le<4>(out, run);
    }
    out = put_le<8>(out, output_sequence);
    out = put_le<8>(out, history_length);
    out = put_le<8>(out, history_bytes);
    put_le<4>(out, pane_id);
    std::uint64_t hash = text::siphash13(0, 0, bytes);
    return hash == 0 ? std::numeric_limits<std::uint64_t>::max() : hash;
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

}  // namespace zenk::server::pane_snapshot

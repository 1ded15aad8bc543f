#include "sdk/pane_snapshot.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "zenk/core/screen/screen.hpp"
#include "zenk/text/siphash.hpp"
#include "context/side_registries.hpp"

namespace zenk::server::pane_snapshot {

namespace {

const proto::PaneSnapshotCell kBlank{" ", 1, false, 0, 8, 8, 8, 0};

// What the fingerprint hashes, integers little-endian at their width: the
// size and cursor (row, col, visible, style); each cell's text, a 0xff
// delimiter, width, padding, attributes, fg, bg, us and link; then the
// output sequence, history length and bytes and the pane.
constexpr std::size_t kHeadBytes = 2 + 2 + 2 + 2 + 1 + 4;
constexpr std::size_t kCellBytes = 1 + 1 + 1 + 2 + 4 + 4 + 4 + 4;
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
    for (std::uint16_t r = 0; r < rows; ++r) {
        std::size_t row_start = cells.size();
        if (auto line = screen.absolute_line_view(static_cast<std::size_t>(first_line + r))) {
            // The view is a copy of its own: its texts move over.
            std::size_t take = std::min<std::size_t>(cols, line->cells.size());
            for (std::size_t c = 0; c < take; ++c) {
                auto& cell = line->cells[c];
                cells.push_back(proto::PaneSnapshotCell{std::move(cell.text), cell.width, cell.padding,
                                                        cell.attributes, cell.fg, cell.bg, cell.us, cell.link});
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
    // A snapshot of a tall pane is a few megabytes of input: the buffer is
    // sized once and written through a pointer, not grown a byte at a time.
    std::size_t size = kHeadBytes + kTailBytes;
    for (const auto& cell : cells) size += cell.text.size() + kCellBytes;
    std::vector<std::uint8_t> bytes(size);
    std::uint8_t* out = bytes.data();
    out = put_le<2>(out, cols);
    out = put_le<2>(out, rows);
    out = put_le<2>(out, cursor.row);
    out = put_le<2>(out, cursor.col);
    out = put_le<1>(out, cursor.visible ? 1 : 0);
    out = put_le<4>(out, cursor.style);
    for (const auto& cell : cells) {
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

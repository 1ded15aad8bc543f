#include "sdk/pane_snapshot.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "zenk/core/screen/screen.hpp"
#include "zenk/text/siphash.hpp"
#include "context/side_registries.hpp"

namespace zenk::server::pane_snapshot {

namespace {

const proto::PaneSnapshotCell kBlank{" ", 1, false, 0, 8, 8, 8, 0};

}  // namespace

std::vector<proto::PaneSnapshotCell> collect_cells(const core::Screen& screen, std::uint16_t cols, std::uint16_t rows,
                                                   std::uint64_t first_line) {
    std::vector<proto::PaneSnapshotCell> cells;
    if (cols == 0 || rows == 0) return cells;
    cells.reserve(static_cast<std::size_t>(cols) * rows);
    for (std::uint16_t r = 0; r < rows; ++r) {
        std::size_t row_start = cells.size();
        if (auto line = screen.absolute_line_view(static_cast<std::size_t>(first_line + r))) {
            std::size_t take = std::min<std::size_t>(cols, line->cells.size());
            for (std::size_t c = 0; c < take; ++c) {
                const auto& cell = line->cells[c];
                cells.push_back(proto::PaneSnapshotCell{cell.text, cell.width, cell.padding, cell.attributes, cell.fg,
                                                        cell.bg, cell.us, cell.link});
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
    text::HashInput stream;
    stream.le(cols, 2);
    stream.le(rows, 2);
    stream.le(cursor.row, 2);
    stream.le(cursor.col, 2);
    stream.u8(cursor.visible ? 1 : 0);
    stream.le(cursor.style, 4);
    for (const auto& cell : cells) {
        stream.text(cell.text);
        stream.u8(0xff);
        stream.u8(cell.width);
        stream.u8(cell.padding ? 1 : 0);
        stream.le(cell.attributes, 2);
        stream.le(static_cast<std::uint32_t>(cell.fg), 4);
        stream.le(static_cast<std::uint32_t>(cell.bg), 4);
        stream.le(static_cast<std::uint32_t>(cell.us), 4);
        stream.le(cell.link, 4);
    }
    stream.le(output_sequence, 8);
    stream.le(history_length, 8);
    stream.le(history_bytes, 8);
    stream.le(pane_id, 4);
    std::uint64_t hash = text::siphash13(0, 0, stream.view());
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

// Turning a `pane-snapshot` answer into a `PaneSnapshot`, and its text.
#include <algorithm>
#include <utility>

#include "server_text_error.hpp"
#include "zenk/sdk/snapshot.hpp"

namespace zenk::sdk {

namespace snapshot {

PaneColor color_from_wire(std::uint32_t code) {
    using K = PaneColor::Kind;
    if (code == 0xFFFFFFFFu) return PaneColor::of(K::None);
    if (code == 8) return PaneColor::of(K::Default);
    if (code == 9) return PaneColor::of(K::Terminal);
    if (code <= 7) return PaneColor::ansi(static_cast<std::uint8_t>(code));
    if (code >= 90 && code <= 97) return PaneColor::bright_ansi(static_cast<std::uint8_t>(code - 90));
    if ((code & 0xFFFFFF00u) == 0x01000000u) return PaneColor::indexed(static_cast<std::uint8_t>(code));
    if ((code >> 24) == 0x02) {
        return PaneColor::rgb(static_cast<std::uint8_t>(code >> 16), static_cast<std::uint8_t>(code >> 8),
                              static_cast<std::uint8_t>(code));
    }
    return PaneColor::encoded(code);
}

PaneCell cell_from_wire(proto::PaneSnapshotCell cell) {
    // The wire carries the codes as signed numbers; the table reads them
    // unsigned (None is all ones).
    return PaneCell{PaneGlyph{std::move(cell.text), cell.width, cell.padding},
                    color_from_wire(static_cast<std::uint32_t>(cell.fg)),
                    color_from_wire(static_cast<std::uint32_t>(cell.bg)),
                    color_from_wire(static_cast<std::uint32_t>(cell.us)), PaneAttributes{cell.attributes}};
}

Result<PaneSnapshot> snapshot_from_response(proto::PaneSnapshotResponse response) {
    // Both factors are 16-bit: the product fits in 64 bits.
    const std::uint64_t expected = std::uint64_t{response.cols} * response.rows;
    if (response.cells.size() != expected) {
        PaneSnapshotShapeError shape{response.cells.size(), expected, response.cols, response.rows};
        return std::unexpected(
            detail::server_text_error("pane-snapshot response had malformed row-major cell shape: " + shape.message()));
    }
    PaneSnapshot snapshot;
    // The count is that of cells already received, not one read off the wire.
    snapshot.cells.reserve(response.cells.size());
    // A tall pane is mostly runs of equal cells (blank rows): each run is
    // converted once and its repeats copied.
    const proto::PaneSnapshotCell* previous = nullptr;
    for (const auto& cell : response.cells) {
        if (previous != nullptr && cell == *previous) {
            snapshot.cells.push_back(snapshot.cells.back());
        } else {
            snapshot.cells.push_back(cell_from_wire(cell));
        }
        previous = &cell;
    }
    snapshot.revision = response.revision;
    snapshot.cursor =
        PaneCursor{response.cursor.row, response.cursor.col, response.cursor.visible, response.cursor.style};
    snapshot.cols = response.cols;
    snapshot.rows = response.rows;
    return snapshot;
}

}  // namespace snapshot

std::optional<std::string> PaneSnapshot::visible_row_text(std::uint16_t row) const {
    if (row >= rows) return std::nullopt;
    std::string text;
    const std::size_t start = std::size_t{row} * cols;
    if (cols == 0 || start >= cells.size()) return text;
    const std::size_t end = std::min(start + cols, cells.size());
    for (std::size_t i = start; i < end; ++i) {
        if (!cells[i].glyph.padding) text += cells[i].glyph.text;
    }
    while (text.ends_with(' ')) text.pop_back();
    return text;
}

std::string PaneSnapshot::visible_text() const {
    std::string text;
    for (std::uint16_t row = 0; row < rows; ++row) {
        if (row > 0) text += '\n';
        text += *visible_row_text(row);
    }
    return text;
}

}  // namespace zenk::sdk

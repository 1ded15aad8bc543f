// PaneSnapshot: a picture of a pane's visible screen as the client library
// returns it: its cells row after row with decoded colours, its cursor and
// the content revision the server keeps for the pane; and the screen's text,
// one line per row.
//
// A snapshot always holds exactly cols × rows cells: an answer that breaks
// that is refused whole. A pane that has gone reads as the empty snapshot
// (no cells, 0 by 0, revision 0, cursor visible at the origin).
//
// Plain values and pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zenk/proto/response_records_sdk.hpp"
#include "zenk/sdk/error.hpp"

namespace zenk::sdk {

// A cell's colour as the emulator stores it, decoded.
struct PaneColor {
    enum class Kind : std::uint8_t { Default, None, Terminal, Ansi, BrightAnsi, Indexed, Rgb, Encoded };

    Kind kind = Kind::Default;
    std::uint8_t index = 0;                     // Ansi, BrightAnsi, Indexed
    std::uint8_t red = 0, green = 0, blue = 0;  // Rgb
    std::uint32_t value = 0;                    // Encoded: the wire code unchanged

    static PaneColor of(Kind kind) { return PaneColor{kind}; }
    static PaneColor ansi(std::uint8_t index) { return PaneColor{Kind::Ansi, index}; }
    static PaneColor bright_ansi(std::uint8_t index) { return PaneColor{Kind::BrightAnsi, index}; }
    static PaneColor indexed(std::uint8_t index) { return PaneColor{Kind::Indexed, index}; }
    static PaneColor rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return PaneColor{Kind::Rgb, 0, r, g, b}; }
    static PaneColor encoded(std::uint32_t code) { return PaneColor{Kind::Encoded, 0, 0, 0, 0, code}; }

    friend bool operator==(const PaneColor&, const PaneColor&) = default;
};

// What a cell draws: its characters (possibly none or several code points)
// and display width; a padding cell only continues the wide character to
// its left.
struct PaneGlyph {
    std::string text;
    std::uint8_t width = 1;
    bool padding = false;

    friend bool operator==(const PaneGlyph&, const PaneGlyph&) = default;
};

// The emulator's attribute bits, carried unchanged.
struct PaneAttributes {
    std::uint16_t bits = 0;

    friend bool operator==(const PaneAttributes&, const PaneAttributes&) = default;
};

struct PaneCell {
    PaneGlyph glyph;
    PaneColor fg, bg, us;  // foreground, background, underline
    PaneAttributes attributes;

    friend bool operator==(const PaneCell&, const PaneCell&) = default;
};

struct PaneCursor {
    std::uint16_t row = 0;
    std::uint16_t col = 0;
    bool visible = true;
    std::uint32_t style = 0;  // the server's cursor style number

    friend bool operator==(const PaneCursor&, const PaneCursor&) = default;
};

struct PaneSnapshot {
    std::vector<PaneCell> cells;  // row-major, cols × rows
    std::uint64_t revision = 0;
    PaneCursor cursor;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;

    // The row's glyph texts without padding cells and without trailing
    // spaces (tabs and other blanks stay); absent for a row not below `rows`.
    std::optional<std::string> visible_row_text(std::uint16_t row) const;
    // Every row's text joined by single line feeds, none after the last.
    std::string visible_text() const;

    friend bool operator==(const PaneSnapshot&, const PaneSnapshot&) = default;
};

namespace snapshot {

// The snapshot of a `pane-snapshot` answer; a `Protocol` error "pane-snapshot
// response had malformed row-major cell shape: pane snapshot shape mismatch:
// {cols}x{rows} expects {n} cells, got {m}" when the cells do not fill it.
Result<PaneSnapshot> snapshot_from_response(proto::PaneSnapshotResponse response);

// One wire cell; its hyperlink number is dropped.
PaneCell cell_from_wire(proto::PaneSnapshotCell cell);

// 0xFFFFFFFF None, 8 Default, 9 Terminal, 0..7 Ansi, 90..97 BrightAnsi,
// 0x01000000 + n Indexed n, 0x02RRGGBB Rgb, anything else Encoded.
PaneColor color_from_wire(std::uint32_t code);

}  // namespace snapshot

}  // namespace zenk::sdk

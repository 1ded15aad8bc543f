// Capture: lines of history and screen rendered as text: plain, with the SGR,
// SO/SI and OSC 8 sequences that reproduce colours, attributes and
// hyperlinks, or with control characters escaped in octal.
//
// Pure functions over a grid the caller holds (external synchronization: the
// pane's transcript lock). A capture never fails: ranges are clamped and
// unknown hyperlink numbers render as no link.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zenk/core/grid/grid.hpp"
#include "zenk/core/grid/hyperlinks.hpp"

namespace zenk::core {

// Lines relative to the first visible line: 0 is the top visible line, -1 the
// newest history line.
struct CaptureRange {
    std::optional<std::int64_t> start;
    std::optional<std::int64_t> end;
    bool start_at_top = false;    // from the oldest history line
    bool end_at_bottom = false;   // to the last visible line

    // The absolute first and last line (history first), or none for a grid
    // without lines.
    std::optional<std::pair<std::size_t, std::size_t>> resolve(std::size_t history, std::size_t visible) const;
};

// Five independent switches, one per byte.
struct RenderOptions {
    static constexpr std::uint64_t kJoinWrapped = 0x1;
    static constexpr std::uint64_t kEscapeSequences = 0x100;
    static constexpr std::uint64_t kOctalEscapes = 0x10000;
    static constexpr std::uint64_t kKeepTrailing = 0x1000000;
    static constexpr std::uint64_t kTrimSpaces = 0x100000000;

    std::uint64_t bits = 0;

    bool has(std::uint64_t bit) const { return (bits & bit) != 0; }
};

// The last written cell, carried from cell to cell and, within one capture,
// from line to line. Starts as a blank cell.
struct RenderState {
    GridCell cell;
    bool link_open = false;
};

// Renders the cells of one line onto `out` (cells missing at the end of a
// line are pristine blanks, so they only matter when keeping trailing blanks).
void render_with_options(std::span<const GridCell> cells, RenderOptions options, RenderState& state,
                         const Hyperlinks* hyperlinks, std::string& out);
std::string render_with_options(std::span<const GridCell> cells, RenderOptions options, RenderState& state,
                                const Hyperlinks* hyperlinks);
// The same for a history line straight from its stored form (FrozenLine
// bytes) in a grid `width` columns wide, with no cell expanded: the bytes
// are those render_with_options writes for the line's cells.
void render_stored_line(std::span<const std::uint8_t> stored, std::uint32_t width, RenderOptions options,
                        RenderState& state, const Hyperlinks* hyperlinks, std::string& out);

// The lines of the range, each followed by a newline (none after a wrapped
// line when joining wrapped lines), sharing one render state.
std::string capture_grid_bytes(const Grid& grid, const Hyperlinks* hyperlinks, const CaptureRange& range,
                               RenderOptions options);
// The same bytes as a byte buffer: the output of a printed capture, which
// goes onto the wire as it is.
std::vector<std::uint8_t> capture_grid_output(const Grid& grid, const Hyperlinks* hyperlinks,
                                              const CaptureRange& range, RenderOptions options);
// The same lines, each from a fresh state and without newlines.
std::vector<std::string> capture_grid_lines_independent(const Grid& grid, const Hyperlinks* hyperlinks,
                                                        const CaptureRange& range, RenderOptions options);

}  // namespace zenk::core

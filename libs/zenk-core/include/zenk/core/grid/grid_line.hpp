// GridLine: one line of a grid (visible or in history): its cells, the time it
// last changed and its flags (0x01 wrapped: the next line continues it).
//
// Times are the local date and time in seconds since 1970-01-01 as if local
// time were UTC; callers pass the time in (see Grid::now). Plain value;
// external synchronization required.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zenk/core/grid/grid_cell.hpp"

namespace zenk::core {

namespace line_flags {
inline constexpr std::uint8_t wrapped = 0x01;
}  // namespace line_flags

struct GridLine {
    std::vector<GridCell> cells;
    std::int64_t time = 0;
    std::uint8_t flags = 0;

    GridLine() = default;
    // `width` blank cells with background `bg`, flags 0.
    GridLine(std::uint32_t width, Colour bg, std::int64_t now)
        : cells(width, GridCell::blank(bg)), time(now) {}

    bool wrapped() const { return (flags & line_flags::wrapped) != 0; }
    void set_wrapped(bool on) {
        flags = on ? (flags | line_flags::wrapped) : (flags & ~line_flags::wrapped);
    }

    // Every cell becomes a blank with `bg`; flags become 0.
    void clear(Colour bg, std::int64_t now);

    // Becomes `width` blank cells with `bg`, flags 0, reusing the cell buffer.
    void reset(std::uint32_t width, Colour bg, std::int64_t now);

    // Appends blanks with `bg` or drops cells from the end to `width` cells;
    // flags are kept. Nothing when the width already matches.
    void resize_width_preserving_wrap(std::uint32_t width, Colour bg, std::int64_t now);

    // The column of the character covering column `x`: x itself unless it is
    // padding, else the wide character to its left when it reaches over x.
    std::optional<std::uint32_t> owning_cell_x(std::uint32_t x) const;

    // The texts of all non-padding cells joined, trailing spaces removed.
    std::string render_text() const;
    // The length of render_text(), without building it.
    std::size_t render_text_size() const;
};

}  // namespace zenk::core

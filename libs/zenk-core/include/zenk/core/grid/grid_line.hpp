// GridLine: one visible line of a grid: the cells in use, the time it last
// changed and its flags (0x01 wrapped: the next line continues it).
//
// Only the cells in use are stored: every column past the stored ones is a
// pristine blank (" " in the default style, cleared), so a short line costs
// only its text. Cells are StoredCells, whose style and cluster numbers refer
// to the tables of the grid that holds the line.
//
// Times are the local date and time in seconds since 1970-01-01 as if local
// time were UTC; callers pass the time in (see Grid::now). Plain value;
// external synchronization required.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "zenk/core/grid/stored_cell.hpp"

namespace zenk::core {

namespace line_flags {
inline constexpr std::uint8_t wrapped = 0x01;
}  // namespace line_flags

struct GridLine {
    std::vector<StoredCell> cells;  // columns 0 .. used - 1; the rest are implied blanks
    std::int64_t time = 0;
    std::uint8_t flags = 0;

    bool wrapped() const { return (flags & line_flags::wrapped) != 0; }
    void set_wrapped(bool on) {
        flags = on ? (flags | line_flags::wrapped) : (flags & ~line_flags::wrapped);
    }

    std::uint32_t used() const { return static_cast<std::uint32_t>(cells.size()); }
    // The cell at column x (an implied blank past the stored cells).
    StoredCell get(std::uint32_t x) const { return x < cells.size() ? cells[x] : StoredCell::blank(); }
    // The stored cell at column x, storing implied blanks up to it first.
    StoredCell& at(std::uint32_t x) {
        if (x >= cells.size()) [[unlikely]] {
            // A line written left to right grows by one cell at a time.
            if (x == cells.size() && cells.size() < cells.capacity()) return cells.emplace_back();
            extend(x);
        }
        return cells[x];
    }
    bool is_padding(std::uint32_t x) const { return x < cells.size() && cells[x].is_padding(); }
    // Column x holds a narrow character or blank (not padding, not wide), or
    // is an implied blank.
    bool is_narrow_or_implied(std::uint32_t x) const {
        return x >= cells.size() || cells[x].is_narrow();
    }

    // Drops stored cells at the end that are exactly implied blanks.
    void trim() {
        while (!cells.empty() && cells.back().is_implied_blank()) cells.pop_back();
    }
    // Every column becomes `blank`; flags become 0. Keeps the cell buffer.
    void clear(StoredCell blank, std::uint32_t width, std::int64_t now);
    // Columns x0 .. x1 (inclusive, x1 < width) become `blank`.
    void fill(std::uint32_t x0, std::uint32_t x1, StoredCell blank);
    // Drops the columns at and past `width` (a line fitted to a narrower grid).
    void cut(std::uint32_t width) {
        if (cells.size() > width) cells.resize(width);
    }

    // The column of the character covering column x: x itself unless it is
    // padding, else the wide character to its left when it reaches over x.
    std::optional<std::uint32_t> owning_cell_x(std::uint32_t x) const;

private:
    // Stores implied blanks up to and including column x.
    void extend(std::uint32_t x);
};

}  // namespace zenk::core

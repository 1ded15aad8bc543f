/*
 * Edits a row stored only as far as needed: an implied blank is dropped from the end instead of
 * kept, while any other blank is written out cell by cell.
 */
#include "zenk/core/grid/grid_line.hpp"

#include <algorithm>

namespace zenk::core {

void GridLine::clear(StoredCell blank, std::uint32_t width, std::int64_t now) {
    if (blank.is_implied_blank()) {
        cells.clear();
    } else {
        cells.assign(width, blank);
    }
    flags = 0;
    time = now;
}

void GridLine::fill(std::uint32_t x0, std::uint32_t x1, StoredCell blank) {
    if (x0 > x1) return;
    if (blank.is_implied_blank() && std::size_t{x1} + 1 >= cells.size()) {
        // Blanking the tail: the cells simply stop being stored.
        if (x0 < cells.size()) cells.resize(x0);
        trim();
        return;
    }
    // The range includes x1, so the row must hold x1 + 1 cells.
    if (x1 >= cells.size()) cells.resize(std::size_t{x1} + 1);
    std::fill(cells.begin() + x0, cells.begin() + x1 + 1, blank);
}

// Sets the length exactly, so a longer row is cut after x.
void GridLine::extend(std::uint32_t x) { cells.resize(std::size_t{x} + 1); }

std::optional<std::uint32_t> GridLine::owning_cell_x(std::uint32_t x) const {
    if (!is_padding(x)) return x;
    // With x = 5 and an owner at 4 of width 2, 4 + 2 > 5 gives 4.
    for (std::uint32_t owner = x; owner-- > 0;) {
        if (cells[owner].is_padding()) continue;
        const std::uint32_t reach = std::max<std::uint32_t>(cells[owner].width(), 1);
        if (owner + reach > x) return owner;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace zenk::core

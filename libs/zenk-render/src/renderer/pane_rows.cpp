#include "renderer/pane_rows.hpp"

#include <algorithm>

namespace zenk::render {

void cut_pane_row(std::vector<core::GridCell>& cells, std::uint32_t width) {
    cut_pane_row_unfilled(cells, width);
    cells.resize(width);
}

void cut_pane_row_unfilled(std::vector<core::GridCell>& cells, std::uint32_t width) {
    std::uint32_t end = 0;
    std::uint32_t covered = 0;  // columns up to here belong to the character before
    while (end < cells.size() && end < width) {
        core::GridCell& cell = cells[end];
        if (cell.is_padding()) {
            // The half of a character that is gone: drawn as a blank, since
            // a terminal shows whatever it had there otherwise.
            if (end >= covered) cell = core::GridCell::blank(cell.bg);
            ++end;
            continue;
        }
        const std::uint32_t span = std::max<std::uint32_t>(cell.width, 1u);
        if (end + span > width) break;
        end += span;
        covered = end;
    }
    cells.resize(end);
}

}  // namespace zenk::render

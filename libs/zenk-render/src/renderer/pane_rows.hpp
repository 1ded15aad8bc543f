// The cells of a pane's row as they are drawn: the row cut to the pane's
// width by the widths the emulator gave its cells (a character joined from
// several code points is as wide as its cell, whatever the code points
// would add up to), so that a drawn row never spills over nor stops short
// of what the pane's screen holds.
#pragma once

#include <cstdint>
#include <vector>

#include "zenk/core/grid/grid_cell.hpp"

namespace zenk::render {

// Cuts `cells` (a row's stored cells, in order) to `width` columns: a wide
// character that does not fit whole ends the row; pristine blanks fill it
// up to `width`; the half of a wide character whose other half was
// overwritten becomes a blank.
void cut_pane_row(std::vector<core::GridCell>& cells, std::uint32_t width);
// The same without the blanks after the cut: a row that ends early stands
// for pristine blanks up to `width`.
void cut_pane_row_unfilled(std::vector<core::GridCell>& cells, std::uint32_t width);

}  // namespace zenk::render

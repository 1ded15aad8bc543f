/*
 * Keeps the cursor and the view of a copy within its lines. The limits are worked out from the
 * screen's current size at each call, so they follow a new or resized screen at once. Replacing or
 * resizing the screen is bracketed by copy_search::before_change and after_change, and the cursor
 * and top line are put in range between the two.
 */
#include "copy_mode/copy_mode_data.hpp"

#include <algorithm>

#include "copy_mode/copy_lines.hpp"
#include "copy_mode/search.hpp"

namespace zenk::server {

std::uint64_t CopyModeData::view_height() const { return std::clamp<std::uint64_t>(rows(), 1, 65535); }

std::uint64_t CopyModeData::bottom() const {
    const std::uint64_t t = line_count();
    const std::uint64_t v = view_height();
    return v >= t ? 0 : t - v;
}

std::uint32_t CopyModeData::widest() const { return widest_column(columns()); }

void CopyModeData::make_visible(std::uint64_t line) {
    const std::uint64_t v = view_height();
    std::uint64_t candidate = top_line;
    if (line < top_line) {
        candidate = line;
    } else if (line - top_line >= v) {
        candidate = line >= v - 1 ? line - (v - 1) : 0;
    }
    top_line = std::min(candidate, bottom());
}

void CopyModeData::view_from(std::uint64_t top) {
    top_line = std::min(top, bottom());
    make_visible(cursor_line);
}

CopyPosition CopyModeData::pane_cursor() const {
    const std::uint64_t line = std::min<std::uint64_t>(history() + screen.cursor_y(), last_line());
    return {line, std::min(screen.cursor_x(), widest())};
}

void place_at_pane_cursor(CopyModeData& d) {
    d.set_cursor(d.pane_cursor());
    d.top_line = d.bottom();
    d.make_visible(d.cursor_line);
}

void refresh_copy(CopyModeData& d, core::Screen screen) {
    copy_search::before_change(d);
    d.screen = std::move(screen);
    place_at_pane_cursor(d);
    d.selection_state = CopySelectionState::None;
    copy_search::after_change(d);
}

void resize_copy(CopyModeData& d, std::uint16_t cols, std::uint16_t rows) {
    copy_search::before_change(d);
    d.screen.resize(cols, rows);
    d.selection_state = CopySelectionState::None;
    // The line is clamped first because copy_line throws for a line that does not exist. The
    // column is then moved to the left cell of its character, or to 0 if it has no owner.
    d.cursor_line = std::min(d.cursor_line, d.last_line());
    d.cursor_x = copy_line(d.screen, d.cursor_line).owning_or_zero(std::min(d.cursor_x, d.widest()));
    d.top_line = std::min(d.top_line, d.bottom());
    d.make_visible(d.cursor_line);
    copy_search::after_change(d);
}

// Lines are compared before columns, so the first end can have the larger x: (2, 20) comes before
// (5, 4).
OrderedEnds order_ends(CopyPosition a, CopyPosition b) {
    const bool a_first = a.line < b.line || (a.line == b.line && a.x <= b.x);
    return a_first ? OrderedEnds{a, b} : OrderedEnds{b, a};
}

}  // namespace zenk::server

// Cursor and view motions, the mark and the mouse.

#include <algorithm>
#include <cmath>

#include "copy_mode/copy_lines.hpp"
#include "copy_mode/motions.hpp"
#include "zenk/text/whitespace.hpp"

namespace zenk::server::copy_motion {

namespace {

// Line numbers are unsigned, so a plain 3 - 5 would wrap to a huge value; this gives 0.
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// To `line`, keeping the column where the new line has a character there.
void to_line_keeping_column(CopyModeData& d, std::uint64_t line) {
    d.cursor_line = line;
    d.cursor_x = copy_line(d.screen, line).owning_or_zero(d.cursor_x);
    d.make_visible(line);
}

// The clamp matters when the copy has fewer lines than the view, where a row of the view may have
// no line behind it.
void to_line_start(CopyModeData& d, std::uint64_t line) {
    d.set_cursor({std::min(line, d.last_line()), 0});
}

// Cursor and view shift by the same amount, which keeps the cursor on its screen row until an edge
// stops one of them. Going up 24 from cursor 30 and top 20 gives cursor 6 and a view from 0.
void page_by(CopyModeData& d, std::uint64_t n, bool up) {
    if (up) {
        d.cursor_line = saturating_sub(d.cursor_line, n);
        d.view_from(saturating_sub(d.top_line, n));
    } else {
        d.cursor_line = std::min(d.cursor_line + n, d.last_line());
        d.view_from(d.top_line + n);
    }
}

// At least one line, so that a view one row high still moves.
std::uint64_t half_page(const CopyModeData& d) { return std::max<std::uint64_t>(1, d.view_height() / 2); }

}  // namespace

void cursor_up(CopyModeData& d) {
    if (d.cursor_line == 0) return;
    to_line_keeping_column(d, d.cursor_line - 1);
}

void cursor_down(CopyModeData& d) {
    if (d.cursor_line >= d.last_line()) return;
    to_line_keeping_column(d, d.cursor_line + 1);
}

void cursor_left(CopyModeData& d) {
    const CopyLine line = copy_line(d.screen, d.cursor_line);
    // The step starts from the column that owns the cursor's cell, so a cursor inside a wide
    // character leaves that character instead of landing on its start. Where no character owns the
    // column, the column itself is used.
    if (auto before = line.previous_character(line.owner(d.cursor_x).value_or(d.cursor_x))) {
        d.cursor_x = *before;
        return;
    }
    if (d.cursor_line == 0) return;
    d.set_cursor({d.cursor_line - 1, copy_line(d.screen, d.cursor_line - 1).line_end_x()});
    d.make_visible(d.cursor_line);
}

void cursor_right(CopyModeData& d) {
    const CopyLine line = copy_line(d.screen, d.cursor_line);
    if (auto after = line.next_character(line.owner(d.cursor_x).value_or(d.cursor_x))) {
        d.cursor_x = *after;
        return;
    }
    // At the end of the last line the cursor stays where it is.
    if (d.cursor_line >= d.last_line()) return;
    d.set_cursor({d.cursor_line + 1, 0});
    d.make_visible(d.cursor_line);
}

void start_of_line(CopyModeData& d) { d.cursor_x = 0; }

void end_of_line(CopyModeData& d) { d.cursor_x = copy_line(d.screen, d.cursor_line).line_end_x(); }

void back_to_indentation(CopyModeData& d) {
    const CopyLine line = copy_line(d.screen, d.cursor_line);
    // Set before the scan so that a line with nothing but white space leaves the cursor at column
    // 0.
    d.cursor_x = 0;
    for (std::uint32_t x = 0; x < line.cells.size(); ++x) {
        const auto c = line.is_character(x) ? line.first_character(x) : std::nullopt;
        if (c && !zenk::text::is_white_space(*c)) {
            d.cursor_x = x;
            return;
        }
    }
}

void top_line(CopyModeData& d) { to_line_start(d, d.top_line); }

void middle_line(CopyModeData& d) { to_line_start(d, d.top_line + d.view_height() / 2); }

void bottom_line(CopyModeData& d) { to_line_start(d, d.top_line + d.view_height() - 1); }

void history_top(CopyModeData& d) {
    d.set_cursor({0, 0});
    d.top_line = 0;
}

void history_bottom(CopyModeData& d) {
    // The target is the pane's own cursor, which need not be on the last line of the copy.
    d.set_cursor(d.pane_cursor());
    d.make_visible(d.cursor_line);
}

void page_up(CopyModeData& d) { page_by(d, d.view_height(), true); }
void page_down(CopyModeData& d) { page_by(d, d.view_height(), false); }
void halfpage_up(CopyModeData& d) { page_by(d, half_page(d), true); }
void halfpage_down(CopyModeData& d) { page_by(d, half_page(d), false); }

void scroll_up(CopyModeData& d) {
    d.top_line = saturating_sub(d.top_line, 1);
    if (d.cursor_line > d.top_line + d.view_height() - 1) --d.cursor_line;
    d.make_visible(d.cursor_line);
}

void scroll_down(CopyModeData& d) {
    // bottom() is the largest top line used here; at that point the view stops and the cursor
    // stays too.
    d.top_line = std::min(d.top_line + 1, d.bottom());
    if (d.cursor_line < d.top_line) d.cursor_line = std::min(d.cursor_line + 1, d.last_line());
    d.make_visible(d.cursor_line);
}

// Near the end of the copy the clamp wins, and the cursor's line then sits below the top row.
void scroll_top(CopyModeData& d) { d.top_line = std::min(d.cursor_line, d.bottom()); }

void scroll_middle(CopyModeData& d) {
    d.top_line = std::min(saturating_sub(d.cursor_line, d.view_height() / 2), d.bottom());
}

void scroll_bottom(CopyModeData& d) {
    d.top_line = std::min(saturating_sub(d.cursor_line, d.view_height() - 1), d.bottom());
}

void cursor_centre_horizontal(CopyModeData& d) {
    const std::uint32_t middle = std::min<std::uint32_t>(d.columns(), 65535) / 2;
    d.cursor_x = copy_line(d.screen, d.cursor_line).owning_or_zero(middle);
}

void set_mark(CopyModeData& d) { d.mark = d.cursor(); }

void jump_to_mark(CopyModeData& d) {
    if (!d.mark) return;
    // A resize or a refresh may have taken the marked line away.
    d.set_cursor({std::min(d.mark->line, d.last_line()), d.mark->x});
    d.make_visible(d.cursor_line);
}

void scroll_to_mouse(CopyModeData& d, const CopyModeMouseContext& mouse) {
    const std::uint64_t v = d.view_height();
    // A negative grab offset, or a copy that fits in the view, changes nothing. Past this check
    // the total is larger than the view.
    if (mouse.scrollbar_grab_offset < 0 || d.line_count() <= v) return;
    const std::uint64_t b = d.bottom();
    const auto total = static_cast<double>(b + v);
    const auto view = static_cast<double>(v);
    // The slider takes the view's share of the track, and at least one row: 24 rows over 100 lines
    // gives floor(5.76) = 5.
    const auto slider = std::clamp<std::uint64_t>(static_cast<std::uint64_t>(std::floor(view / total * view)), 1, v);
    // Signed, because the mouse row can be smaller than the grab offset; the negative result is
    // raised to 0 before it becomes unsigned.
    const std::int64_t grabbed = std::int64_t{mouse.scrollbar_row} - mouse.scrollbar_grab_offset;
    const std::uint64_t track = std::min<std::uint64_t>(v - slider, static_cast<std::uint64_t>(std::max<std::int64_t>(0, grabbed)));
    // Scales slider rows to lines of the copy: with 100 lines and 24 rows, 10 rows stand for 41
    // lines.
    const auto distance = static_cast<std::uint64_t>(std::floor(total / view * static_cast<double>(track)));
    const std::uint64_t old_top = d.top_line;
    d.top_line = distance > b ? 0 : b - distance;
    // The cursor shifts by as much as the view did. The two directions are separate because the
    // unsigned difference must not go below zero.
    if (d.top_line >= old_top) {
        d.cursor_line = std::min(d.cursor_line + (d.top_line - old_top), d.last_line());
    } else {
        d.cursor_line = saturating_sub(d.cursor_line, old_top - d.top_line);
    }
}

void move_cursor_to_mouse(CopyModeData& d, const CopyModeMouseContext& mouse) {
    // The mouse row counts from the top of the view; a click below the last line is taken as the
    // last line.
    const std::uint64_t line = std::min(d.top_line + mouse.y, d.last_line());
    d.set_cursor({line, copy_line(d.screen, line).owning_or_zero(std::min(mouse.x, d.widest()))});
    d.make_visible(line);
}

}  // namespace zenk::server::copy_motion

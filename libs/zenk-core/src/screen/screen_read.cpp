// Capture, line views, viewport copies and selection marks of a screen.

#include <algorithm>

#include "zenk/core/screen/screen.hpp"
#include "zenk/core/style/style.hpp"

namespace zenk::core {

// Reads a screen back out as captured text, owned line views, a cut-down copy or a list of changed
// rows, and restyles selected cells. Captures hand a grid and the shared link table to free
// functions, so the live and saved grids take the same path. The selection code changes cells in
// two steps: marking sets a flag on them, and the overlay later restyles whatever carries that
// flag, so marks must be set first.
std::string Screen::capture_transcript(const CaptureRange& range, RenderOptions options) const {
    return capture_grid_bytes(grid_, &hyperlinks_, range, options);
}

// Yields nullopt unless the alternate screen is on, since alternate_on fills saved_grid_ and
// alternate_off empties it. The saved grid is built from the visible rows alone, so no history
// comes with it.
std::optional<std::string> Screen::capture_saved_transcript(const CaptureRange& range, RenderOptions options) const {
    if (!saved_grid_) return std::nullopt;
    return capture_grid_bytes(saved_grid_->grid, &hyperlinks_, range, options);
}

PrintedCapture Screen::capture_printed(const CaptureRange& range, RenderOptions options, std::size_t most) const {
    return capture_grid_printed(grid_, &hyperlinks_, range, options, most);
}

std::optional<PrintedCapture> Screen::capture_saved_printed(const CaptureRange& range, RenderOptions options,
                                                            std::size_t most) const {
    if (!saved_grid_) return std::nullopt;
    return capture_grid_printed(saved_grid_->grid, &hyperlinks_, range, options, most);
}

std::vector<std::string> Screen::capture_transcript_lines_independent(const CaptureRange& range,
                                                                      RenderOptions options) const {
    return capture_grid_lines_independent(grid_, &hyperlinks_, range, options);
}

// The index counts history lines first, so visible row y is at history_size() + y. Each cell's
// text is copied into its own string, which lets the view outlive the local cells.
std::optional<ScreenLineView> Screen::absolute_line_view(std::size_t index) const {
    const auto info = grid_.line_info(index);
    if (!info) return std::nullopt;
    std::vector<GridCell> cells;
    grid_.read_line(index, cells);
    ScreenLineView view;
    view.cells.reserve(cells.size());
    for (const GridCell& c : cells) {
        view.cells.push_back(ScreenCellView{std::string(c.text()), c.fg, c.bg, c.us, c.link, c.attributes,
                                            c.is_padding(), static_cast<std::uint8_t>(c.width)});
    }
    view.time = info->time;
    view.wrapped = info->wrapped();
    view.flag_08 = (info->flags & 0x08) != 0;
    view.flag_10 = (info->flags & 0x10) != 0;
    return view;
}

Screen Screen::clone_viewport(std::size_t first_line, std::uint32_t cursor_x, std::size_t cursor_line,
                              ViewportCopyOptions options) const {
    // A screen with no columns or rows still gives a copy of at least 1 by 1, so width - 1u below
    // cannot wrap round.
    const auto width = static_cast<std::uint16_t>(std::clamp<std::uint32_t>(sx(), 1, 65535));
    const auto height = static_cast<std::uint16_t>(std::clamp<std::uint32_t>(sy(), 1, 65535));
    Screen copy(width, height, 0, grid_.clock());
    const std::size_t total = grid_.line_count();
    first_line = std::min(first_line, total - std::min<std::size_t>(total, height));
    // Cells hold style and text numbers that belong to their own grid, so rows are imported rather
    // than assigned across.
    for (std::uint32_t y = 0; y < height && first_line + y < total; ++y)
        copy.grid_.set_line(y, copy.grid_.import_line(grid_, first_line + y));
    copy.mode_ = mode_;
    copy.cursor_style_ = cursor_style_;
    copy.title_ = title_;
    copy.window_name_ = window_name_;
    copy.path_ = path_;
    if (options.title_stack) {
        copy.title_stack_ = title_stack_;
        copy.title_stack_bytes_ = title_stack_bytes_;
    }
    if (options.hyperlinks) {
        // Only what the copy can show: the links of its cells and the current one.
        std::vector<std::uint32_t> used{hyperlink_id_};
        std::vector<GridCell> cells;
        for (std::uint32_t y = 0; y < height; ++y) {
            copy.grid_.read_line(copy.grid_.history_size() + y, cells, false);
            // Only runs of the same link are collapsed, so a number can appear in the list more
            // than once. Seeding the list with the current link keeps back() valid for the first
            // cell.
            for (const GridCell& c : cells)
                if (c.link != 0 && c.link != used.back()) used.push_back(c.link);
        }
        copy.hyperlinks_ = hyperlinks_.subset(used);
    }
    copy.set_utf8_config(utf8_);
    // Without this flag previous_ends_with_joiner returns early, and text written to the copy
    // would not join a copied cell ending in a joiner.
    copy.joiner_cells_ = joiner_cells_;
    copy.hyperlink_id_ = hyperlink_id_;
    copy.cx_ = std::min<std::uint32_t>(cursor_x, width - 1u);
    copy.cy_ = cursor_line >= first_line && cursor_line - first_line < height
                   ? static_cast<std::uint32_t>(cursor_line - first_line)
                   : 0;
    return copy;
}

// Passing back the revision of the last update yields just the rows changed after it: given 7, a
// row at 7 is skipped and one at 8 is sent.
VisibleRowsUpdate Screen::visible_rows_since(std::uint64_t revision) const {
    VisibleRowsUpdate update{grid_.revision(), sx(), sy(), {}};
    for (std::uint32_t y = 0; y < sy(); ++y) {
        const std::uint64_t row_revision = grid_.row_revision(y);
        if (row_revision <= revision) continue;
        const GridLine& line = grid_.line(y);
        ChangedRow row{y, row_revision, LineInfo{line.time, line.flags}, {}};
        grid_.read_line(grid_.history_size() + y, row.cells, false);
        update.rows.push_back(std::move(row));
    }
    return update;
}

void Screen::mark_selected_row_range(std::uint32_t row, std::uint32_t x0, std::uint32_t x1) {
    if (sx() == 0 || row >= sy()) return;
    x0 = std::min(x0, sx() - 1);
    // Both ends are inclusive, and this test follows the clamp of x0: at 80 columns, 100 to 120
    // marks column 79.
    if (x1 < x0) return;
    GridLine& line = grid_.line_mut(row);
    if (auto owner = line.owning_cell_x(x0)) x0 = *owner;
    if (auto owner = line.owning_cell_x(x1)) x1 = *owner;
    x1 = std::min(x1, sx() - 1);
    // Steps by whole characters, so a wide one is marked on its padding too; the minimum of 1
    // keeps a zero width from looping for ever.
    for (std::uint32_t x = x0; x <= x1;) {
        const std::uint32_t w = std::max<std::uint32_t>(line.get(x).width(), 1);
        for (std::uint32_t c = x; c < x + w && c < sx(); ++c) line.at(c).add_flags(cell_flags::selected);
        x += w;
    }
}

void Screen::overlay_style_on_selected(std::string_view style_text) {
    if (style_text.empty()) return;
    for (std::uint32_t y = 0; y < sy(); ++y) {
        // Looks for a mark read-only first, so line_mut is called just for rows that have one. The
        // scan stops at used() because cells is indexed directly.
        const GridLine& view = grid_.line(y);
        const std::uint32_t end = std::min(view.used(), sx());
        bool any = false;
        for (std::uint32_t x = 0; x < end && !any; ++x)
            any = (view.cells[x].flags() & cell_flags::selected) && !view.cells[x].is_padding();
        if (!any) continue;
        GridLine& line = grid_.line_mut(y);
        for (std::uint32_t x = 0; x < end; ++x) {
            if (!(line.cells[x].flags() & cell_flags::selected) || line.cells[x].is_padding()) continue;
            const Pen own = grid_.style(line.cells[x].style);
            Style style;
            style.fg = own.fg;
            style.bg = own.bg;
            style.us = own.us;
            style.attributes = own.attributes;
            const StyleBase base{own.fg, own.bg, own.us, own.attributes};
            if (!Style::parse_in_place(style, base, style_text)) return;
            // Starting from the cell's own pen keeps whatever the four assignments below do not
            // replace.
            Pen restyled = own;
            restyled.fg = style.fg;
            restyled.bg = style.bg;
            restyled.us = style.us;
            restyled.attributes = style.attributes & ~attr::noattr;
            // Looking the style up may renumber cells; the cell is written after.
            const std::uint32_t number = grid_.style_number(restyled);
            line.cells[x].style = number;
        }
    }
}

}  // namespace zenk::core

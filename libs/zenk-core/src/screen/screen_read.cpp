// Capture, line views, viewport copies and selection marks of a screen.

#include <algorithm>

#include "zenk/core/screen/screen.hpp"
#include "zenk/core/style/style.hpp"

namespace zenk::core {

std::string Screen::capture_transcript(const CaptureRange& range, RenderOptions options) const {
    return capture_grid_bytes(grid_, &hyperlinks_, range, options);
}

std::optional<std::string> Screen::capture_saved_transcript(const CaptureRange& range, RenderOptions options) const {
    if (!saved_grid_) return std::nullopt;
    return capture_grid_bytes(saved_grid_->grid, &hyperlinks_, range, options);
}

std::vector<std::string> Screen::capture_transcript_lines_independent(const CaptureRange& range,
                                                                      RenderOptions options) const {
    return capture_grid_lines_independent(grid_, &hyperlinks_, range, options);
}

std::optional<ScreenLineView> Screen::absolute_line_view(std::size_t index) const {
    const GridLine* line = grid_.absolute_line(index);
    if (!line) return std::nullopt;
    ScreenLineView view;
    view.cells.reserve(line->cells.size());
    for (const GridCell& c : line->cells) {
        view.cells.push_back(ScreenCellView{std::string(c.text()), c.fg, c.bg, c.us, c.link, c.attributes,
                                            c.is_padding(), static_cast<std::uint8_t>(c.width)});
    }
    view.time = line->time;
    view.wrapped = line->wrapped();
    view.flag_08 = (line->flags & 0x08) != 0;
    view.flag_10 = (line->flags & 0x10) != 0;
    return view;
}

Screen Screen::clone_viewport(std::size_t first_line, std::uint32_t cursor_x, std::size_t cursor_line) const {
    const auto width = static_cast<std::uint16_t>(std::clamp<std::uint32_t>(sx(), 1, 65535));
    const auto height = static_cast<std::uint16_t>(std::clamp<std::uint32_t>(sy(), 1, 65535));
    Screen copy(width, height, 0);
    const std::size_t total = grid_.history_size() + sy();
    first_line = std::min(first_line, total - std::min<std::size_t>(total, height));
    for (std::uint32_t y = 0; y < height; ++y) {
        const GridLine* source = grid_.absolute_line(first_line + y);
        if (!source) break;
        GridLine line = *source;
        line.resize_width_preserving_wrap(width, colour::default_colour, line.time);
        copy.grid_.line(y) = std::move(line);
    }
    copy.mode_ = mode_;
    copy.cursor_style_ = cursor_style_;
    copy.title_ = title_;
    copy.window_name_ = window_name_;
    copy.path_ = path_;
    copy.title_stack_ = title_stack_;
    copy.title_stack_bytes_ = title_stack_bytes_;
    copy.hyperlinks_ = hyperlinks_;
    copy.set_utf8_config(utf8_);
    copy.joiner_cells_ = joiner_cells_;
    copy.hyperlink_id_ = hyperlink_id_;
    copy.cx_ = std::min<std::uint32_t>(cursor_x, width - 1u);
    copy.cy_ = cursor_line >= first_line && cursor_line - first_line < height
                   ? static_cast<std::uint32_t>(cursor_line - first_line)
                   : 0;
    return copy;
}

void Screen::mark_selected_row_range(std::uint32_t row, std::uint32_t x0, std::uint32_t x1) {
    if (sx() == 0 || row >= sy()) return;
    GridLine& line = grid_.line(row);
    x0 = std::min(x0, sx() - 1);
    if (x1 < x0) return;
    if (auto owner = line.owning_cell_x(x0)) x0 = *owner;
    if (auto owner = line.owning_cell_x(x1)) x1 = *owner;
    x1 = std::min(x1, sx() - 1);
    for (std::uint32_t x = x0; x <= x1 && x < line.cells.size();) {
        const std::uint32_t w = std::max<std::uint32_t>(line.cells[x].width, 1);
        for (std::uint32_t c = x; c < x + w && c < line.cells.size(); ++c) line.cells[c].flags |= cell_flags::selected;
        x += w;
    }
}

void Screen::overlay_style_on_selected(std::string_view style_text) {
    if (style_text.empty()) return;
    for (GridLine& line : grid_.lines()) {
        for (std::size_t x = 0; x < line.cells.size() && x < sx(); ++x) {
            GridCell& cell = line.cells[x];
            if (!(cell.flags & cell_flags::selected) || cell.is_padding()) continue;
            Style style;
            style.fg = cell.fg;
            style.bg = cell.bg;
            style.us = cell.us;
            style.attributes = cell.attributes;
            const StyleBase base{cell.fg, cell.bg, cell.us, cell.attributes};
            if (!Style::parse_in_place(style, base, style_text)) return;
            cell.fg = style.fg;
            cell.bg = style.bg;
            cell.us = style.us;
            cell.attributes = style.attributes & ~attr::noattr;
        }
    }
}

}  // namespace zenk::core

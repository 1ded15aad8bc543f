#include "zenk/core/grid/grid_line.hpp"

#include <algorithm>

namespace zenk::core {

void GridLine::clear(Colour bg, std::int64_t now) {
    fill_cells(cells.data(), cells.size(), GridCell::blank(bg));
    flags = 0;
    time = now;
}

void GridLine::reset(std::uint32_t width, Colour bg, std::int64_t now) {
    if (!fits_line_buffer(cells.capacity(), width)) {
        std::vector<GridCell>().swap(cells);
        cells.reserve(width);
    }
    cells.resize(width);
    fill_cells(cells.data(), width, GridCell::blank(bg));
    flags = 0;
    time = now;
}

void GridLine::resize_width_preserving_wrap(std::uint32_t width, Colour bg, std::int64_t now) {
    if (cells.size() == width) return;
    const std::size_t old = cells.size();
    if (cells.capacity() < width) cells.reserve(width);  // exactly: no growth slack
    cells.resize(width);
    if (width > old) fill_cells(cells.data() + old, width - old, GridCell::blank(bg));
    time = now;
}

std::optional<std::uint32_t> GridLine::owning_cell_x(std::uint32_t x) const {
    if (x >= cells.size()) return std::nullopt;
    if (!cells[x].is_padding()) return x;
    for (std::uint32_t owner = x; owner-- > 0;) {
        if (cells[owner].is_padding()) continue;
        const std::uint32_t reach = std::max<std::uint32_t>(cells[owner].width, 1);
        if (owner + reach > x) return owner;
        return std::nullopt;
    }
    return std::nullopt;
}

std::string GridLine::render_text() const {
    std::string out;
    out.reserve(cells.size());
    for (const auto& cell : cells) {
        if (!cell.is_padding()) out += cell.text();
    }
    const auto end = out.find_last_not_of(' ');
    out.resize(end == std::string::npos ? 0 : end + 1);
    return out;
}

std::size_t GridLine::render_text_size() const {
    std::size_t total = 0;
    std::size_t trailing = 0;  // spaces at the end of the text so far
    for (const auto& cell : cells) {
        if (cell.is_padding()) continue;
        const auto text = cell.text();
        total += text.size();
        const auto last = text.find_last_not_of(' ');
        trailing = last == std::string_view::npos ? trailing + text.size() : text.size() - last - 1;
    }
    return total - trailing;
}

}  // namespace zenk::core

#include "zenk/core/grid/grid.hpp"

#include <algorithm>
#include <utility>

#include "zenk/core/grid/line_clock.hpp"

namespace zenk::core {
namespace {

// Cell buffers of consumed lines, handed to the lines a reflow builds so that a
// width change reuses memory rather than doubling it.
class BufferPool {
public:
    void give(std::vector<GridCell>&& cells) {
        cells.clear();
        if (cells.capacity() != 0) free_.push_back(std::move(cells));
    }
    GridLine take(std::uint32_t width, std::int64_t now) {
        GridLine line;
        if (!free_.empty()) {
            line.cells = std::move(free_.back());
            free_.pop_back();
        }
        line.cells.resize(width);
        fill_cells(line.cells.data(), width, GridCell());
        line.time = now;
        return line;
    }

private:
    std::vector<std::vector<GridCell>> free_;
};

void reflow_into(std::span<const GridCell> cells, std::uint8_t flags, std::uint32_t width, std::int64_t now,
                 std::vector<GridLine>& out, BufferPool& pool) {
    GridLine line = pool.take(width, now);
    line.flags = flags;
    std::uint32_t x = 0;
    for (const GridCell& cell : cells) {
        const std::uint32_t cell_width = std::max<std::uint32_t>(cell.width, 1);
        const bool fits = cell_width <= width;
        const std::uint32_t advance = fits ? cell_width : 1;
        if (x > 0 && x + advance > width) {
            line.set_wrapped(true);
            out.push_back(std::move(line));
            line = pool.take(width, now);
            x = 0;
        }
        GridCell& target = line.cells[x];
        target = cell;
        if (!fits) target.width = 1;
        if (advance > 1) fill_cells(&line.cells[x + 1], advance - 1, GridCell::padding_for(cell));
        x += advance;
    }
    line.set_wrapped(false);
    out.push_back(std::move(line));
}

}  // namespace

Grid::Grid(std::uint32_t width, std::uint32_t height, std::uint64_t history_limit, Clock clock)
    : history_limit_(history_limit), width_(std::max<std::uint32_t>(width, 1)), clock_(std::move(clock)) {
    const std::int64_t t = now();
    lines_.reserve(std::max<std::uint32_t>(height, 1));
    for (std::uint32_t y = 0; y < std::max<std::uint32_t>(height, 1); ++y) {
        lines_.emplace_back(width_, colour::default_colour, t);
    }
}

std::int64_t Grid::now() const { return clock_ ? clock_() : local_time_now(); }

GridLine* Grid::absolute_line(std::size_t index) {
    if (index < history_.size()) return &history_[index];
    index -= history_.size();
    return index < lines_.size() ? &lines_[index] : nullptr;
}

const GridLine* Grid::absolute_line(std::size_t index) const {
    return const_cast<Grid*>(this)->absolute_line(index);
}

GridLine Grid::push_history_recycling(GridLine line) {
    if (history_limit_ == 0) return line;
    line.time = now();
    GridLine evicted;
    if (history_.size() >= history_limit_) evicted = history_.pop_front();
    // A limit lowered behind our back (set_history_limit trims, so this is
    // only a guard) must not let the ring grow past it.
    while (history_.size() >= history_limit_) history_.pop_front();
    history_.push_back(std::move(line));
    scrolled_ = std::min<std::uint64_t>(history_.size(), scrolled_ + 1);
    return evicted;
}

void Grid::push_history(GridLine line) { push_history_recycling(std::move(line)); }

void Grid::scroll_region_up(std::uint32_t top, std::uint32_t bottom, Colour bg, bool to_history) {
    if (top > bottom || bottom >= height()) return;
    std::rotate(lines_.begin() + top, lines_.begin() + top + 1, lines_.begin() + bottom + 1);
    GridLine& slot = lines_[bottom];  // the old top line
    if (to_history && history_enabled_) slot = push_history_recycling(std::move(slot));
    slot.reset(width_, bg, now());
}

void Grid::scroll_region_down(std::uint32_t top, std::uint32_t bottom, Colour bg) {
    if (top > bottom || bottom >= height()) return;
    std::rotate(lines_.begin() + top, lines_.begin() + bottom, lines_.begin() + bottom + 1);
    lines_[top].reset(width_, bg, now());
}

void Grid::resize_width(std::uint32_t width) {
    width = std::max<std::uint32_t>(width, 1);
    if (width == width_) return;
    const std::int64_t t = now();
    const std::uint32_t rows = height();

    std::vector<GridLine> out;
    out.reserve(history_.size() + lines_.size());
    BufferPool pool;
    std::vector<GridCell> logical;
    logical.reserve(static_cast<std::size_t>(width_) * 4);
    std::uint8_t logical_flags = 0;
    bool open = false;

    const auto take = [&](GridLine& line) {
        if (!open) {
            logical.clear();
            logical_flags = line.flags & ~line_flags::wrapped;
            open = true;
        }
        auto end = line.cells.end();
        if (!line.wrapped()) {
            while (end != line.cells.begin() && (end - 1)->is_pristine_blank()) --end;
        }
        for (auto it = line.cells.begin(); it != end; ++it) {
            if (!it->is_padding()) logical.push_back(*it);
        }
        const bool continues = line.wrapped();
        pool.give(std::move(line.cells));
        if (!continues) {
            reflow_into(logical, logical_flags, width, t, out, pool);
            open = false;
        }
    };
    for (std::size_t i = 0; i < history_.size(); ++i) take(history_[i]);
    for (auto& line : lines_) take(line);
    if (open) reflow_into(logical, logical_flags, width, t, out, pool);
    while (out.size() < rows) out.push_back(pool.take(width, t));

    const std::size_t history_count = out.size() - rows;
    const std::size_t dropped =
        history_count > history_limit_ ? history_count - static_cast<std::size_t>(history_limit_) : 0;
    history_.clear();
    for (std::size_t i = dropped; i < history_count; ++i) history_.push_back(std::move(out[i]));
    for (std::uint32_t y = 0; y < rows; ++y) lines_[y] = std::move(out[history_count + y]);
    scrolled_ = history_.size();
    width_ = width;
}

void Grid::resize_height(std::uint32_t height, std::uint32_t& cursor_y) {
    height = std::max<std::uint32_t>(height, 1);
    const std::uint32_t old_height = this->height();
    const std::int64_t t = now();
    if (height < old_height) {
        std::uint32_t remaining = old_height - height;
        const std::uint32_t below = cursor_y < old_height ? old_height - 1 - cursor_y : 0;
        const std::uint32_t from_bottom = std::min(remaining, below);
        lines_.resize(lines_.size() - from_bottom);
        remaining -= from_bottom;
        if (remaining > 0 && history_enabled_) {
            for (std::uint32_t i = 0; i < remaining; ++i) push_history(std::move(lines_[i]));
            lines_.erase(lines_.begin(), lines_.begin() + remaining);
        } else if (remaining > 0) {
            const std::uint32_t dropped = std::min(remaining, cursor_y);
            lines_.erase(lines_.begin(), lines_.begin() + dropped);
            cursor_y -= dropped;
        }
    } else if (height > old_height) {
        std::uint64_t grow = height - old_height;
        const std::uint64_t n = std::min({grow, scrolled_, static_cast<std::uint64_t>(history_.size())});
        if (n > 0 && history_enabled_) {
            std::vector<GridLine> pulled(n);
            for (std::uint64_t i = n; i-- > 0;) {
                pulled[i] = history_.pop_back();
                pulled[i].resize_width_preserving_wrap(width_, colour::default_colour, t);
            }
            lines_.insert(lines_.begin(), std::make_move_iterator(pulled.begin()),
                          std::make_move_iterator(pulled.end()));
            cursor_y += static_cast<std::uint32_t>(n);
            scrolled_ -= n;
            grow -= n;
        }
        for (std::uint64_t i = 0; i < grow; ++i) lines_.emplace_back(width_, colour::default_colour, t);
    }
    if (lines_.size() > height) lines_.resize(height);
    while (lines_.size() < height) lines_.emplace_back(width_, colour::default_colour, t);
    cursor_y = std::min(cursor_y, height - 1);
}

void Grid::set_history_limit(std::uint64_t limit) {
    history_limit_ = limit;
    while (history_.size() > limit) history_.pop_front();
    if (history_.empty()) history_.clear();  // release the ring's memory
    scrolled_ = std::min<std::uint64_t>(scrolled_, history_.size());
}

void Grid::clear_history() {
    history_.clear();
    scrolled_ = 0;
}

std::uint64_t Grid::history_bytes() const {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < history_.size(); ++i) total += history_[i].render_text_size() + 1;
    return total;
}

bool Grid::delete_history_line(std::size_t index) {
    if (index >= history_.size()) return false;
    history_.erase(index);
    scrolled_ = std::min<std::uint64_t>(scrolled_, history_.size());
    return true;
}

bool Grid::delete_visible_line(std::uint32_t row) {
    if (row >= height()) return false;
    scroll_region_up(row, height() - 1, colour::default_colour, false);
    return true;
}

std::size_t Grid::memory_bytes() const {
    std::size_t total = sizeof(*this) + lines_.capacity() * sizeof(GridLine) +
                        history_.capacity() * sizeof(GridLine);
    for (const auto& line : lines_) total += line.cells.capacity() * sizeof(GridCell);
    for (std::size_t i = 0; i < history_.size(); ++i) total += history_[i].cells.capacity() * sizeof(GridCell);
    return total;
}

std::vector<GridLine> reflow_logical_line(std::span<const GridCell> cells, std::uint8_t flags,
                                          std::uint32_t width, std::int64_t now) {
    std::vector<GridLine> out;
    BufferPool pool;
    reflow_into(cells, flags, std::max<std::uint32_t>(width, 1), now, out, pool);
    return out;
}

}  // namespace zenk::core

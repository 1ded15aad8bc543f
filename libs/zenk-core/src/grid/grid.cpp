#include "zenk/core/grid/grid.hpp"

#include <algorithm>
#include <utility>

#include "zenk/core/grid/line_clock.hpp"

namespace zenk::core {
namespace {

// Cell buffers of consumed lines, handed to the lines a reflow builds so that a
// width change reuses memory rather than doubling it. Only buffers that fit the
// new width closely are kept; the others are freed at once.
class BufferPool {
public:
    explicit BufferPool(std::uint32_t width) : width_(width) {}

    void give(std::vector<GridCell>&& cells) {
        if (fits_line_buffer(cells.capacity(), width_)) {
            cells.clear();
            free_.push_back(std::move(cells));
        } else {
            std::vector<GridCell>().swap(cells);
        }
    }
    GridLine take(std::int64_t now) {
        GridLine line;
        if (!free_.empty()) {
            line.cells = std::move(free_.back());
            free_.pop_back();
        } else {
            line.cells.reserve(width_);
        }
        line.cells.resize(width_);
        fill_cells(line.cells.data(), width_, GridCell());
        line.time = now;
        return line;
    }

private:
    std::uint32_t width_;
    std::vector<std::vector<GridCell>> free_;
};

// Lays logical lines out at a new width as their cells stream in, so that a
// reflow never gathers a whole logical line (which may span the entire
// history) in one place.
class Reflower {
public:
    Reflower(std::uint32_t width, std::int64_t now, std::vector<GridLine>& out, BufferPool& pool)
        : width_(width), now_(now), out_(out), pool_(pool) {}

    void begin(std::uint8_t flags) {
        line_ = pool_.take(now_);
        line_.flags = flags;
        x_ = 0;
    }

    void add(const GridCell& cell) {
        const std::uint32_t cell_width = std::max<std::uint32_t>(cell.width, 1);
        const bool fits = cell_width <= width_;
        const std::uint32_t advance = fits ? cell_width : 1;
        if (x_ > 0 && x_ + advance > width_) {
            line_.set_wrapped(true);
            out_.push_back(std::move(line_));
            line_ = pool_.take(now_);
            x_ = 0;
        }
        GridCell& target = line_.cells[x_];
        target = cell;
        if (!fits) target.width = 1;
        if (advance > 1) fill_cells(&line_.cells[x_ + 1], advance - 1, GridCell::padding_for(cell));
        x_ += advance;
    }

    void end() {
        line_.set_wrapped(false);
        out_.push_back(std::move(line_));
    }

private:
    std::uint32_t width_;
    std::int64_t now_;
    std::vector<GridLine>& out_;
    BufferPool& pool_;
    GridLine line_;
    std::uint32_t x_ = 0;
};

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
    BufferPool pool(width);
    Reflower reflower(width, t, out, pool);
    bool open = false;  // a logical line continues onto the next physical line

    // `next` is the physical line after `line`, if any.
    const auto take = [&](GridLine& line, const GridLine* next) {
        if (!open) {
            reflower.begin(line.flags & ~line_flags::wrapped);
            open = true;
        }
        auto end = line.cells.end();
        if (!line.wrapped()) {
            while (end != line.cells.begin() && (end - 1)->is_pristine_blank()) --end;
        } else if (next != nullptr && !next->cells.empty() && next->cells.front().width >= 2) {
            // A wide character that did not fit at the end of this line left
            // blank filler cells behind when it wrapped; they are not part of
            // the text, and keeping them would insert a space on every reflow.
            for (std::uint32_t filler = next->cells.front().width - 1;
                 filler > 0 && end != line.cells.begin() && (end - 1)->is_pristine_blank(); --filler) {
                --end;
            }
        }
        for (auto it = line.cells.begin(); it != end; ++it) {
            if (!it->is_padding()) reflower.add(*it);
        }
        const bool continues = line.wrapped();
        pool.give(std::move(line.cells));
        if (!continues) {
            reflower.end();
            open = false;
        }
    };
    const std::size_t total = history_.size() + lines_.size();
    for (std::size_t i = 0; i < total; ++i) take(*absolute_line(i), i + 1 < total ? absolute_line(i + 1) : nullptr);
    if (open) reflower.end();
    while (out.size() < rows) out.push_back(pool.take(t));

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
    width = std::max<std::uint32_t>(width, 1);
    BufferPool pool(width);
    Reflower reflower(width, now, out, pool);
    reflower.begin(flags);
    for (const GridCell& cell : cells) reflower.add(cell);
    reflower.end();
    return out;
}

}  // namespace zenk::core

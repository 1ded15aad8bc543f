// Grid: the storage under a screen: the visible lines (always `height` of
// them, each `width` cells) and the scroll-back history, a bounded ring of
// lines, oldest first. Absolute line numbers count the history first.
//
// Scrolling moves line buffers rather than copying cells, and once the history
// is full the line it drops lends its buffer to the new blank line, so steady
// scrolling allocates nothing. A width change reflows history and screen in
// one pass; a height change pulls scrolled lines back or pushes lines into the
// history.
//
// External synchronization required (the pane's transcript lock).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "zenk/core/grid/grid_line.hpp"
#include "zenk/core/grid/line_ring.hpp"

namespace zenk::core {

class Grid {
public:
    // The source of line time stamps (local seconds, see line_clock.hpp).
    using Clock = std::function<std::int64_t()>;

    // `height` blank lines of `width` cells (both at least 1), empty history,
    // history enabled. An empty clock means local_time_now.
    Grid(std::uint32_t width, std::uint32_t height, std::uint64_t history_limit, Clock clock = {});

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return static_cast<std::uint32_t>(lines_.size()); }
    std::int64_t now() const;

    // Visible line y (0 is the top); y must be below height().
    GridLine& line(std::uint32_t y) { return lines_[y]; }
    const GridLine& line(std::uint32_t y) const { return lines_[y]; }
    std::span<GridLine> lines() { return lines_; }
    std::span<const GridLine> lines() const { return lines_; }

    const LineRing& history() const { return history_; }
    LineRing& history() { return history_; }
    std::size_t history_size() const { return history_.size(); }

    // History first (0 the oldest), then the visible lines; null past the end.
    GridLine* absolute_line(std::size_t index);
    const GridLine* absolute_line(std::size_t index) const;

    std::uint64_t history_limit() const { return history_limit_; }
    // How many of the newest history lines got there by scrolling.
    std::uint64_t scrolled() const { return scrolled_; }
    bool history_enabled() const { return history_enabled_; }
    void set_history_enabled(bool on) { history_enabled_ = on; }

    // A new blank line of the grid's width.
    GridLine blank_line(Colour bg) const { return GridLine(width_, bg, now()); }

    // Appends the line as the newest history line (discarded with a limit of
    // 0), dropping the oldest when the history is full.
    void push_history(GridLine line);

    // Removes the line at `top` (into the history when `to_history` and
    // history is enabled) and inserts a blank line with `bg` at `bottom`.
    // Nothing unless top <= bottom < height.
    void scroll_region_up(std::uint32_t top, std::uint32_t bottom, Colour bg, bool to_history);
    // Drops the line at `bottom` and inserts a blank line with `bg` at `top`.
    void scroll_region_down(std::uint32_t top, std::uint32_t bottom, Colour bg);

    // Reflows every line, history and screen, to the new width (0 counts as 1).
    void resize_width(std::uint32_t width);
    // Changes the height (0 counts as 1), moving `cursor_y` with the content.
    void resize_height(std::uint32_t height, std::uint32_t& cursor_y);

    // Drops the oldest history lines beyond the new limit.
    void set_history_limit(std::uint64_t limit);
    void clear_history();
    // The sum over history lines of their rendered text length plus a newline.
    std::uint64_t history_bytes() const;
    // Removes history line `index`; false when there is none.
    bool delete_history_line(std::size_t index);
    // Removes visible line `row` and appends a blank line; false when row is
    // not on the screen.
    bool delete_visible_line(std::uint32_t row);

    // Bytes held by the grid's lines and cells (capacity, not size).
    std::size_t memory_bytes() const;

private:
    // Like push_history, but hands back a line whose buffer may be reused (the
    // evicted oldest line, or an empty one).
    GridLine push_history_recycling(GridLine line);

    std::vector<GridLine> lines_;
    LineRing history_;
    std::uint64_t history_limit_;
    std::uint64_t scrolled_ = 0;
    std::uint32_t width_;
    bool history_enabled_ = true;
    Clock clock_;
};

// Lays one logical line (cells without padding) out at `width`: wide cells
// that do not fit go to the next line (which then follows a wrapped one), cells
// wider than the whole width are stored one column wide. An empty logical line
// gives one blank line. The first line gets `flags`, the last is not wrapped.
std::vector<GridLine> reflow_logical_line(std::span<const GridCell> cells, std::uint8_t flags,
                                          std::uint32_t width, std::int64_t now);

}  // namespace zenk::core

// Grid: the storage under a screen: the visible lines (always `height` of
// them, at most `width` cells each) and the scroll-back history, a bounded
// ring of lines, oldest first. Absolute line numbers count the history first.
//
// Visible lines keep only their used cells, 8 bytes each, whose styles and
// multi-code-point clusters are numbers in tables of this grid. A line that
// scrolls into the history is frozen into a compact self-contained encoding
// (FrozenLine), packed with its neighbours into blocks (LineRing). Readers
// get cells as GridCells (read_line, expand).
//
// Every change to a visible row gives it a new revision (line_mut); the
// grid's revision is the newest one handed out, so a renderer can ask which
// rows changed since the revision it last drew. Rows refer to their lines
// through a small table, so scrolling moves numbers rather than lines.
//
// Copying a grid copies its whole history, so it is only done explicitly
// (copy()). External synchronization required (the pane's transcript lock).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zenk/core/grid/cell_tables.hpp"
#include "zenk/core/grid/grid_cell.hpp"
#include "zenk/core/grid/grid_line.hpp"
#include "zenk/core/grid/line_ring.hpp"
#include "zenk/core/grid/line_text.hpp"

namespace zenk::core {

// What every line has besides its cells.
struct LineInfo {
    std::int64_t time = 0;
    std::uint8_t flags = 0;

    bool wrapped() const { return (flags & line_flags::wrapped) != 0; }
};

class Grid {
public:
    // The source of line time stamps (local seconds, see line_clock.hpp).
    using Clock = std::function<std::int64_t()>;

    // `height` blank lines of `width` cells (both at least 1), empty history,
    // history enabled. An empty clock means local_time_now.
    Grid(std::uint32_t width, std::uint32_t height, std::uint64_t history_limit, Clock clock = {});
    Grid(Grid&&) noexcept = default;
    Grid& operator=(Grid&&) noexcept = default;
    Grid& operator=(const Grid&) = delete;
    // Everything, history included.
    Grid copy() const;

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return static_cast<std::uint32_t>(lines_.size()); }
    std::int64_t now() const { return clock_held_ ? held_now_ : read_clock(); }
    // While the clock is held (around one chunk of output), every time stamp
    // is one reading of the clock.
    void hold_clock() {
        held_now_ = read_clock();
        clock_held_ = true;
    }
    void release_clock() { clock_held_ = false; }
    const Clock& clock() const { return clock_; }

    // --- Visible lines -------------------------------------------------

    // Visible line y (0 is the top); y must be below height().
    const GridLine& line(std::uint32_t y) const { return lines_[rows_[row0_ + y]]; }
    // Line y for changing: its row gets a new revision.
    GridLine& line_mut(std::uint32_t y) {
        row_revisions_[y] = ++revision_;
        return lines_[rows_[row0_ + y]];
    }
    // The revision of row y: the grid's revision when it last changed.
    std::uint64_t row_revision(std::uint32_t y) const { return row_revisions_[y]; }
    // Marks rows first .. last (inclusive, clamped) changed.
    void touch_rows(std::uint32_t first, std::uint32_t last);

    // The newest revision given to a line.
    std::uint64_t revision() const { return revision_; }

    // --- History ---------------------------------------------------------

    const LineRing& history() const { return history_; }
    std::size_t history_size() const { return history_.size(); }
    std::uint64_t history_limit() const { return history_limit_; }
    // How many of the newest history lines got there by scrolling.
    std::uint64_t scrolled() const { return scrolled_; }
    bool history_enabled() const { return history_enabled_; }
    void set_history_enabled(bool on) { history_enabled_ = on; }

    // --- Any line, by absolute number (history first) --------------------

    std::size_t line_count() const { return history_.size() + lines_.size(); }
    // None past the last visible line.
    std::optional<LineInfo> line_info(std::size_t index) const;
    // The cells of a line as GridCells: the stored ones, then pristine blanks
    // up to the width when `to_width`. False (and no cells) past the end.
    bool read_line(std::size_t index, std::vector<GridCell>& cells, bool to_width = true) const;
    // The line as text (see LineText), blanks up to the width included.
    // False (and an empty text) past the end.
    bool read_line_text(std::size_t index, LineText& out) const;
    // Only the text of read_line_text, read faster from the stored form.
    bool read_line_plain_text(std::size_t index, std::string& out) const;
    // The texts of all non-padding cells joined, trailing spaces removed.
    std::string render_text(std::size_t index) const;

    // --- Frozen copies -------------------------------------------------------

    // Lines first .. first + count - 1 (those that exist) appended to `out`
    // in the history's compact form, times and flags kept: a copy of some
    // lines that costs what the history would, for a reader that takes its
    // time with them.
    void freeze_lines(std::size_t first, std::size_t count, LineRing& out) const;
    // The cells of a frozen line, as read_line gives them without `to_width`.
    static void read_frozen(const FrozenLine& line, std::vector<GridCell>& cells);

    // --- Cells -------------------------------------------------------------

    GridCell expand(StoredCell cell) const;
    // The same into `out`, whatever it held. Inline: a redraw expands every
    // cell it draws.
    void expand_into(StoredCell cell, GridCell& out) const { expand_into(cell, styles_[cell.style], out); }
    // The same in `pen`, the cell's style as the caller looked it up (once
    // for a run of cells in one style).
    void expand_into(StoredCell cell, const Pen& pen, GridCell& out) const {
        out.set_style(pen);
        out.width = cell.width();
        out.flags = cell.flags();
        if (!cell.is_cluster()) {
            out.set_char(cell.code());
        } else if (!out.set_text(clusters_[cell.cluster_number()])) {
            out.set_char(' ');
        }
    }
    // Visible cell (x may be past the stored cells).
    GridCell cell(std::uint32_t y, std::uint32_t x) const { return expand(line(y).get(x)); }
    // The style number of a pen. May compact the tables, renumbering the
    // styles and clusters of the visible cells in place: numbers taken
    // earlier must not be stored afterwards.
    std::uint32_t style_number(const Pen& pen) {
        if (pen == last_pen_) return last_pen_style_;
        // A pen that changes at every cell is most often found at once; a
        // full table compacts first, as when interning.
        const std::uint32_t found = styles_.find_first(pen);
        if (found == StyleTable::kNotFound || styles_.size() >= style_budget_) return intern_style(pen);
        last_pen_ = pen;
        last_pen_style_ = found;
        return found;
    }
    const Pen& style(std::uint32_t number) const { return styles_[number]; }
    // Names what the style and cluster numbers of stored cells mean: equal
    // stored cells read under the same tables look the same. It changes
    // when a compaction renumbers them, and no two grids (a copy included)
    // share one.
    std::uint64_t tables() const { return tables_; }
    // A blank as erasing with background `bg` leaves it (may compact, as
    // style_number).
    StoredCell blank_cell(Colour bg);
    // The content bits of a cell holding `text`: one character, or an
    // interned cluster (may compact, as style_number). Empty text is a blank.
    std::uint32_t content_bits(std::string_view text);
    // The cell's text (one character is encoded into `buffer`).
    std::string_view text(StoredCell cell, char (&buffer)[4]) const;
    // A GridCell in this grid's terms (may compact, as style_number).
    StoredCell store(const GridCell& cell);
    // Stores a GridCell at visible column x (x < width).
    void set_cell(std::uint32_t y, std::uint32_t x, const GridCell& cell);

    // --- Scrolling, history and sizes --------------------------------------

    // Freezes the line as the newest history line (discarded with a limit of
    // 0), dropping the oldest when the history is full.
    void push_history(const GridLine& line);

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

    // Line `index` of another grid (history or visible) in this grid's terms,
    // cut to this grid's width, keeping its time and flags.
    GridLine import_line(const Grid& from, std::size_t index);
    // Replaces visible line y by a line in this grid's terms.
    void set_line(std::uint32_t y, GridLine line);

    // Bytes held by the grid: lines, cells, history and tables (capacity).
    std::size_t memory_bytes() const;

private:
    Grid(const Grid&) = default;

    // The line's frozen encoding, in `buffer` (valid until its next use).
    std::span<const std::uint8_t> freeze(const GridLine& line, std::vector<std::uint8_t>& buffer) const;
    GridLine thaw(const FrozenLine& line);
    std::uint32_t intern_style(const Pen& pen);
    std::int64_t read_clock() const;
    // Puts the lines in row order (the rows become 0, 1, 2 ... from the start of rows_).
    void order_lines();
    // Drops styles and clusters no visible cell uses and renumbers the rest.
    void compact_tables();
    void reset_line(GridLine& line, Colour bg, std::int64_t now);

    std::vector<GridLine> lines_;                // the visible lines, in no particular order
    // Row y's index in lines_ is rows_[row0_ + y]. rows_ has room for twice
    // the rows, so that scrolling the whole screen up moves the window by
    // one instead of moving every row's number (once every height() + 1
    // scrolls the window goes back to the start).
    std::vector<std::uint32_t> rows_;
    std::uint32_t row0_ = 0;
    std::vector<std::uint64_t> row_revisions_;   // row -> revision
    LineRing history_;
    StyleTable styles_;
    ClusterTable clusters_;
    std::uint64_t history_limit_;
    std::uint64_t scrolled_ = 0;
    std::uint64_t revision_ = 1;
    std::uint32_t width_;
    bool history_enabled_ = true;
    Clock clock_;
    bool clock_held_ = false;
    std::int64_t held_now_ = 0;

    // Table sizes that trigger a compaction.
    std::uint32_t style_budget_;
    std::uint32_t cluster_budget_;
    // The last pen and background looked up.
    Pen last_pen_;
    std::uint32_t last_pen_style_ = 0;
    Colour last_bg_ = colour::default_colour;
    std::uint32_t last_bg_style_ = 0;
    // Scratch space for freezing.
    std::vector<std::uint8_t> encode_buffer_;
    std::uint64_t tables_;
};

// One line laid out by reflow_logical_line: `width` cells and its flags.
struct ReflowedLine {
    std::vector<GridCell> cells;
    std::uint8_t flags = 0;

    bool wrapped() const { return (flags & line_flags::wrapped) != 0; }
};

// Lays one logical line (cells without padding) out at `width`: wide cells
// that do not fit go to the next line (which then follows a wrapped one), cells
// wider than the whole width become blanks. An empty logical line
// gives one blank line. The first line gets `flags`, the last is not wrapped.
std::vector<ReflowedLine> reflow_logical_line(std::span<const GridCell> cells, std::uint8_t flags,
                                              std::uint32_t width);

}  // namespace zenk::core

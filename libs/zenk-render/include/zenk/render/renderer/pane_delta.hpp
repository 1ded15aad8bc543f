// PaneRenderSnapshot: the followed pane of an attached client as last drawn
// (its rows as cells, its cursor, its placement on the client's terminal),
// and the delta from one drawing to the next: only the cells that changed,
// each run of them reached with a cursor move and written with the styles
// it needs, then the cursor when the writing did not leave it in place.
// No delta is possible when the pane moved or changed size; the caller then
// redraws the client whole.
//
// A live render follows a pane by copying out of its screen only the rows
// whose revision moved on (`PaneScreenUpdate`, taken under the pane's lock)
// and applying them to its snapshot, which gives the delta.
//
// A snapshot's rows hold the cells up to the last one that does not look
// like a pristine blank: the rest of each row, up to `row_width`, is blank,
// so a large pane that shows little costs little.
//
// Plain values; the functions are pure (callers hold whatever lock guards
// the session, options and screen).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zenk/core/grid/grid_cell.hpp"
#include "zenk/core/grid/stored_cell.hpp"
#include "zenk/core/style/style.hpp"
#include "zenk/render/renderer/pane_screen.hpp"

namespace zenk::core {
class Grid;
class Hyperlinks;
class Screen;
struct Session;
struct Pane;
namespace options {
class OptionStore;
}
}  // namespace zenk::core

namespace zenk::render {

// What stays fixed while one pane is followed: where it is drawn and the
// window style laid under its cells.
struct PaneDrawSettings {
    PanePlacement placement;
    std::optional<core::Style> window_style;  // none: nothing to lay under

    // None when the pane has no width or no visible rows. Zoom is not
    // considered: only the followed pane is drawn this way.
    static std::optional<PaneDrawSettings> of(const core::Session& session,
                                              const core::options::OptionStore& options, const core::Pane& pane);

    friend bool operator==(const PaneDrawSettings&, const PaneDrawSettings&) = default;
};

// The rows of a pane's screen that changed since a revision, and the state
// around them, as copied under the pane's lock.
struct PaneScreenUpdate {
    bool whole = false;  // every row is in `rows`
    std::uint64_t revision = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Columns [first, last) of a row.
    struct Columns {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
    };
    struct Row {
        std::uint32_t y = 0;
        std::vector<core::GridCell> cells;  // stored cells; pristine blanks after them
        // When not empty, the row changed only in these columns (in order)
        // since it was read last, and `cells` is empty: the new cells are
        // `seen[y]` (`length` stored cells), expanded through `grid` when
        // the update is applied.
        std::vector<Columns> changed;
        std::uint32_t length = 0;
    };
    std::vector<Row> rows;
    std::uint32_t cursor_x = 0;
    std::uint32_t cursor_y = 0;
    std::uint32_t cursor_style = 0;
    std::uint32_t modes = 0;
    // The links the copied rows refer to, under their numbers; null for none.
    std::shared_ptr<const core::Hyperlinks> links;
    // The grid read, whose tables the rows read in place are expanded
    // through: the update is applied before its screen changes.
    const core::Grid* grid = nullptr;

    // Cell and column buffers of earlier updates, reused by read.
    std::vector<std::vector<core::GridCell>> spare;
    std::vector<std::vector<Columns>> spare_columns;
    // The stored cells of every row as read last, under the grid's tables
    // `seen_tables` (0: nothing seen).
    std::vector<std::vector<core::StoredCell>> seen;
    std::uint64_t seen_tables = 0;

    // The rows whose revision is above `since`, every row without it.
    static PaneScreenUpdate of(const core::Screen& screen, std::optional<std::uint64_t> since);
    // The same into this update, reusing the buffers it holds: a followed
    // pane is read after every burst of output. Read again with `since`, it
    // also leaves out the rows whose stored cells are what it read last
    // (a row rewritten with the same text, the same line scrolled in), and,
    // given the settings it is drawn with and a screen no wider than the
    // pane, it reads a row of characters one column wide only where it
    // changed: an update read again is applied to the snapshot it was
    // applied to last, with the same settings.
    void read(const core::Screen& screen, std::optional<std::uint64_t> since,
              const PaneDrawSettings* drawn = nullptr);
};

// Where the client's terminal stands before a delta is drawn.
enum class ClientCursor : std::uint8_t {
    // Something else was drawn since the last delta: the cursor and the
    // style in use are not known.
    Unknown,
    // The last delta left it at that snapshot's cursor, default style.
    AtSnapshot,
};

struct PaneDelta {
    std::string bytes;  // empty when nothing visible changed
    std::uint32_t rows_drawn = 0;
    bool cursor_style_changed = false;
    std::uint32_t cursor_style = 0;
    // Where the client's cursor stands once the bytes are drawn.
    ClientCursor after = ClientCursor::Unknown;
};

struct PaneRenderSnapshot {
    // The visible rows, top first, each cut to the pane width and without
    // the blanks that end it. Cells that refer to a link keep its number in
    // the screen's table.
    std::vector<std::vector<core::GridCell>> rows;
    // The columns of each row drawn: the pane's or the screen's width,
    // whichever is less.
    std::uint32_t row_width = 0;
    std::uint32_t cursor_row = 0;  // terminal coordinates, 0-based, clamped into the pane
    std::uint32_t cursor_column = 0;
    std::uint32_t cursor_style = 0;
    std::uint32_t modes = 0;
    std::uint16_t x = 0;
    std::uint16_t top = 0;
    std::uint16_t visible_rows = 0;
    std::uint16_t width = 0;

    // The whole pane as `screen` shows it (with copy-mode-selection-style
    // over its selected cells). None when the pane has no width or no
    // visible rows.
    static std::optional<PaneRenderSnapshot> capture(const core::Session& session,
                                                     const core::options::OptionStore& options,
                                                     const core::Pane& pane, const core::Screen& screen);

    // The bytes that take a client showing this snapshot to one showing it
    // with `update` applied, and the snapshot updated. None (and nothing
    // changed) when `settings` places the pane elsewhere or at another
    // size, or when a partial update does not fit the rows held. The
    // update's rows are taken: their cells are left holding buffers to
    // reuse, not the screen's cells.
    std::optional<PaneDelta> apply(const PaneDrawSettings& settings, PaneScreenUpdate& update, ClientCursor client);
    std::optional<PaneDelta> apply(const PaneDrawSettings& settings, PaneScreenUpdate&& update, ClientCursor client) {
        return apply(settings, update, client);
    }

    // The bytes that take a client showing this snapshot to one showing
    // `next`, whose links are in `links` (null for none). None when `next`
    // places the pane elsewhere or at another size.
    std::optional<PaneDelta> delta_to(const PaneRenderSnapshot& next, const core::Hyperlinks* links,
                                      ClientCursor client) const;
    // Every cell of the pane and the cursor, for a client whose terminal
    // shows anything there.
    std::string repaint(const core::Hyperlinks* links) const;
    // The same cells, cursor and modes as `other` at the same place: a
    // client showing one shows the other.
    bool shows_same(const PaneRenderSnapshot& other) const;

    // ESC[row;colH of the cursor.
    std::string cursor_sequence() const;

private:
    void take_cursor(const PaneScreenUpdate& update);
};

}  // namespace zenk::render

// Pane render snapshots and their deltas.
#include "zenk/render/renderer/pane_delta.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <type_traits>

#include "renderer/cursor_position.hpp"
#include "renderer/pane_rows.hpp"
#include "renderer/window_style.hpp"
#include "zenk/core/capture/capture.hpp"
#include "zenk/core/grid/hyperlinks.hpp"
#include "zenk/core/options/option_store.hpp"
#include "zenk/core/screen/screen.hpp"
#include "zenk/core/session/session.hpp"

namespace zenk::render {

namespace {

constexpr core::RenderOptions kCellRendering{core::RenderOptions::kEscapeSequences |
                                             core::RenderOptions::kKeepTrailing};
// Unchanged cells between two changed ones are written again rather than
// jumped over when there are at most this many: a cursor move costs about
// as much.
constexpr std::uint32_t kRunJoinGap = 6;

// Whether two cells look the same on a terminal (the cleared and selected
// marks do not show). Most cells a delta compares are equal in every byte.
static_assert(std::has_unique_object_representations_v<core::GridCell>, "cells compare as bytes");
bool same_look(const core::GridCell& a, const core::GridCell& b) {
    if (std::memcmp(&a, &b, sizeof(core::GridCell)) == 0) return true;
    return a.fg == b.fg && a.bg == b.bg && a.us == b.us && a.link == b.link && a.attributes == b.attributes &&
           a.width == b.width && a.is_padding() == b.is_padding() && a.same_text(b);
}

bool default_look(const core::GridCell& cell) {
    return cell.fg == core::colour::default_colour && cell.bg == core::colour::default_colour &&
           cell.us == core::colour::default_colour && cell.link == 0 && cell.attributes == 0;
}

const core::GridCell kDeltaBlank{};

// Makes the cells of one row the row as drawn: cut to the pane width (a
// wide character that does not fit whole ends the row), the window style
// laid under the stored ones, and without the blanks that end it (the row
// stands for them up to its width).
void draw_cells(std::vector<core::GridCell>& cells, std::uint32_t row_width,
                const std::optional<core::Style>& window_style) {
    // The style goes under the stored cells, then the row is cut, as a whole
    // frame does it.
    if (window_style) {
        for (core::GridCell& cell : cells) {
            if (!cell.is_padding()) cell.set_style(pen_under_window_style(cell.style(), *window_style));
        }
    }
    cut_pane_row_unfilled(cells, row_width);
    while (!cells.empty() && same_look(cells.back(), kDeltaBlank)) cells.pop_back();
}

// A row as drawn: its cells, then pristine blanks up to `width`.
struct DrawnRow {
    std::span<const core::GridCell> cells;
    std::uint32_t width = 0;
};

std::uint16_t saturate16(std::uint32_t value) { return static_cast<std::uint16_t>(std::min<std::uint32_t>(value, 65535)); }

// The columns [first, last) of a row that changed, widened so that a wide
// character is never cut.
struct CellRun {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

// The owner of the cell at x in either row (a padding cell belongs to the
// character before it).
std::uint32_t run_start(std::span<const core::GridCell> before, std::span<const core::GridCell> after,
                        std::uint32_t x) {
    auto padding = [&](std::uint32_t at) {
        return (at < before.size() && before[at].is_padding()) || (at < after.size() && after[at].is_padding());
    };
    while (x > 0 && padding(x)) --x;
    return x;
}

// The end of a run whose last changed cell is x: past the wide character
// that starts or covers it in either row.
std::uint32_t run_end(std::span<const core::GridCell> before, std::span<const core::GridCell> after,
                      std::uint32_t x, std::uint32_t row_width) {
    std::uint32_t end = x + 1;
    auto padding = [&](std::uint32_t at) {
        return (at < before.size() && before[at].is_padding()) || (at < after.size() && after[at].is_padding());
    };
    while (end < row_width && padding(end)) ++end;
    return end;
}

// A wide cell joined from several code points (an emoji sequence, a
// character widened by a variation selector): terminals widen such a cell
// as its code points arrive, moving what follows, so a run holding one goes
// on to the end of the row, as a whole row's drawing would.
bool joined_wide(const core::GridCell& cell) {
    if (cell.width < 2) return false;
    const std::string_view text = cell.text();
    const auto lead = static_cast<unsigned char>(text.empty() ? 0 : text[0]);
    const std::size_t first = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return text.size() > first;
}

std::vector<CellRun> changed_runs(std::span<const core::GridCell> before, std::span<const core::GridCell> after,
                                  std::uint32_t row_width) {
    std::vector<CellRun> runs;
    for (std::uint32_t x = 0; x < row_width; ++x) {
        const core::GridCell& was = x < before.size() ? before[x] : kDeltaBlank;
        const core::GridCell& now = x < after.size() ? after[x] : kDeltaBlank;
        if (same_look(was, now)) continue;
        const std::uint32_t first = run_start(before, after, x);
        std::uint32_t last = run_end(before, after, x, row_width);
        for (std::uint32_t at = first; at < last; ++at) {
            if ((at < before.size() && joined_wide(before[at])) || (at < after.size() && joined_wide(after[at]))) {
                last = row_width;
            }
        }
        if (!runs.empty() && first <= runs.back().last + kRunJoinGap) {
            runs.back().last = std::max(runs.back().last, last);
        } else {
            runs.push_back(CellRun{first, last});
        }
        x = std::max(x, last - 1);
    }
    return runs;
}

// Writes the bytes of a delta, knowing where the client's cursor is and
// which style it writes with as long as only this writer has drawn.
class DeltaWriter {
public:
    DeltaWriter(std::string& out, ClientCursor client, std::uint32_t row, std::uint32_t column)
        : out_(out), cursor_known_(client == ClientCursor::AtSnapshot), row_(row), column_(column),
          pen_known_(cursor_known_) {}

    // Cells [run.first, run.last) of a row at terminal row `row`, column
    // `x` + run.first.
    void write_run(DrawnRow cells, const CellRun& run, std::uint32_t row, std::uint32_t x, std::uint32_t right_edge,
                   const core::Hyperlinks* links) {
        const std::uint32_t column = x + run.first;
        if (!cursor_known_ || row_ != row || column_ != column) append_cursor_position(out_, row, column);
        if (!pen_known_) {
            out_ += "\x1b[0m";
            state_ = core::RenderState{};
            pen_known_ = true;
        }
        const std::uint32_t last = std::min(run.last, cells.width);
        if (last > run.first) {
            const auto held = static_cast<std::uint32_t>(cells.cells.size());
            if (held > run.first) {
                const std::uint32_t end = std::min(last, held);
                write_cells(cells.cells.subspan(run.first, end - run.first), links);
            }
            write_blanks(last - std::min(last, std::max(run.first, held)));
            // A run ends with its link closed.
            state_.cell.link = 0;
        }
        // Columns the row does not hold (the screen is narrower than the
        // pane) are not drawn; a run that reaches the pane's right edge
        // leaves the cursor in a place terminals disagree on.
        row_ = row;
        column_ = x + last;
        cursor_known_ = column_ < right_edge && last == run.last;
    }

    // Leaves the default style in use and the cursor at (row, column).
    void finish(std::uint32_t row, std::uint32_t column) {
        if (!pen_known_ || !default_look(state_.cell)) {
            if ((state_.cell.attributes & core::attr::acs) != 0) out_ += '\x0f';
            out_ += "\x1b[0m";
            state_ = core::RenderState{};
            pen_known_ = true;
        }
        if (!cursor_known_ || row_ != row || column_ != column) append_cursor_position(out_, row, column);
    }

private:
    // What render_with_options writes for `cells`, with the cells in the
    // style already in use (most of a row of output) written as their text
    // straight away. A cell without a link in another style is rendered
    // alone, which opens and closes no link; from a cell with a link on,
    // the rest is rendered as one, so that the link stays open across it.
    void write_cells(std::span<const core::GridCell> cells, const core::Hyperlinks* links) {
        // One-byte characters are gathered here and appended together: most
        // of a row of output is such characters in the style in use.
        std::array<char, 128> plain;
        std::size_t held = 0;
        const auto flush = [&] {
            out_.append(plain.data(), held);
            held = 0;
        };
        std::size_t x = 0;
        while (x < cells.size()) {
            if (state_.link_open || state_.cell.link != 0) break;
            const core::GridCell& cell = cells[x];
            if (cell.is_padding()) {
                ++x;
                continue;
            }
            if (cell.link != 0) break;
            if (same_pen(cell, state_.cell)) {
                const std::string_view text = cell.text();
                if (text.size() == 1) {
                    if (held == plain.size()) flush();
                    plain[held++] = text[0];
                } else {
                    flush();
                    out_ += text;
                }
                // The style in use stays what it was: only its fields are
                // ever compared.
            } else {
                flush();
                core::render_with_options(cells.subspan(x, 1), kCellRendering, state_, links, out_);
            }
            ++x;
        }
        flush();
        if (x < cells.size()) core::render_with_options(cells.subspan(x), kCellRendering, state_, links, out_);
    }

    static bool same_pen(const core::GridCell& a, const core::GridCell& b) {
        return a.fg == b.fg && a.bg == b.bg && a.us == b.us && a.attributes == b.attributes && a.link == b.link;
    }

    void write_blanks(std::uint32_t count) {
        static const std::array<core::GridCell, 64> blanks{};
        while (count > 0) {
            const std::uint32_t now = std::min<std::uint32_t>(count, blanks.size());
            core::render_with_options(std::span<const core::GridCell>(blanks.data(), now), kCellRendering, state_,
                                      nullptr, out_);
            count -= now;
        }
    }

    std::string& out_;
    bool cursor_known_;
    std::uint32_t row_;
    std::uint32_t column_;
    bool pen_known_;
    core::RenderState state_;
};

// Draws rows of one snapshot's place with a DeltaWriter: the cells that
// changed from one row to another, or every cell of a row.
class RowPainter {
public:
    RowPainter(const PaneRenderSnapshot& place, PaneDelta& delta, ClientCursor client, std::uint32_t cursor_row,
               std::uint32_t cursor_column)
        : delta_(delta),
          writer_(delta.bytes, client, cursor_row, cursor_column),
          top_(place.top),
          x_(place.x),
          width_(place.width),
          right_edge_(std::uint32_t{place.x} + place.width) {}

    // Row y drawn as `after` where it showed `before`.
    void changed(std::uint32_t y, std::span<const core::GridCell> before, DrawnRow after,
                 const core::Hyperlinks* links) {
        const std::vector<CellRun> runs = changed_runs(before, after.cells, width_);
        if (runs.empty()) return;
        ++delta_.rows_drawn;
        for (const CellRun& run : runs) {
            // Beyond the columns the new row has: blanks (a row that went away).
            if (run.first >= after.width) {
                writer_.write_run(DrawnRow{{}, run.last}, run, top_ + y, x_, right_edge_, nullptr);
            } else {
                writer_.write_run(after, run, top_ + y, x_, right_edge_, links);
            }
        }
    }

    // Row y, `drawn`, changed in the columns of `row` alone (read in place,
    // its cells `stored` in `grid`): those columns are laid into it and
    // drawn.
    void columns(std::uint32_t y, std::vector<core::GridCell>& drawn, const PaneScreenUpdate::Row& row,
                 const core::Grid& grid, std::span<const core::StoredCell> stored, std::uint32_t row_width,
                 const std::optional<core::Style>& window_style, const core::Hyperlinks* links) {
        if (drawn.size() < row.changed.back().last) drawn.resize(row.changed.back().last);
        // Neighbours mostly share a style: its pen is worked out once.
        std::optional<std::uint32_t> style_number;
        core::Pen pen;
        for (const PaneScreenUpdate::Columns& columns : row.changed) {
            for (std::uint32_t x = columns.first; x < columns.last; ++x) {
                core::GridCell& cell = drawn[x];
                if (x >= row.length) {
                    cell = kDeltaBlank;
                    continue;
                }
                if (stored[x].style != style_number) {
                    style_number = stored[x].style;
                    pen = grid.style(stored[x].style);
                    if (window_style) pen = pen_under_window_style(pen, *window_style);
                }
                grid.expand_into(stored[x], pen, cell);
            }
        }
        while (!drawn.empty() && same_look(drawn.back(), kDeltaBlank)) drawn.pop_back();
        ++delta_.rows_drawn;
        for (const PaneScreenUpdate::Columns& columns : row.changed) {
            writer_.write_run(DrawnRow{drawn, row_width}, CellRun{columns.first, columns.last}, top_ + y, x_,
                              right_edge_, links);
        }
    }

    // Every column of row y drawn as `row`.
    void whole(std::uint32_t y, DrawnRow row, const core::Hyperlinks* links) {
        ++delta_.rows_drawn;
        writer_.write_run(row, CellRun{0, std::max(row.width, 1u)}, top_ + y, x_, right_edge_, links);
    }

    // The rows of `before` and `next`, row by row; a row `next` does not
    // have is drawn blank.
    void all_changed(const std::vector<std::vector<core::GridCell>>& before,
                     const std::vector<std::vector<core::GridCell>>& next, std::uint32_t next_width,
                     const core::Hyperlinks* links) {
        const std::size_t count = std::max(before.size(), next.size());
        for (std::size_t y = 0; y < count; ++y) {
            const std::span<const core::GridCell> was =
                y < before.size() ? std::span<const core::GridCell>(before[y]) : std::span<const core::GridCell>();
            if (y < next.size()) {
                changed(static_cast<std::uint32_t>(y), was, DrawnRow{next[y], next_width}, links);
            } else {
                changed(static_cast<std::uint32_t>(y), was, DrawnRow{{}, width_}, nullptr);
            }
        }
    }

    void finish(std::uint32_t row, std::uint32_t column) { writer_.finish(row, column); }

private:
    PaneDelta& delta_;
    DeltaWriter writer_;
    std::uint32_t top_;
    std::uint32_t x_;
    std::uint32_t width_;
    std::uint32_t right_edge_;
};

std::string cursor_visibility(std::uint32_t modes) {
    return (modes & core::mode::kCursorVisible) != 0 ? "\x1b[?25h" : "\x1b[?25l";
}

}  // namespace

std::optional<PaneDrawSettings> PaneDrawSettings::of(const core::Session& session,
                                                     const core::options::OptionStore& options,
                                                     const core::Pane& pane) {
    const StatusGeometry geometry = StatusGeometry::for_session(session, options);
    PaneDrawSettings settings;
    settings.placement = PanePlacement::of(geometry, pane);
    if (!settings.placement.visible()) return std::nullopt;
    settings.window_style = pane_window_style(session, options, pane);
    return settings;
}

PaneScreenUpdate PaneScreenUpdate::of(const core::Screen& screen, std::optional<std::uint64_t> since) {
    PaneScreenUpdate update;
    update.read(screen, since);
    return update;
}

namespace {

// Stored cells that look alike (the cleared and selected marks aside).
constexpr std::uint32_t kUnseenFlags =
    std::uint32_t{core::cell_flags::cleared | core::cell_flags::selected} << core::StoredCell::kFlagsShift;
bool same_stored(core::StoredCell a, core::StoredCell b) {
    return a.style == b.style && ((a.bits ^ b.bits) & ~kUnseenFlags) == 0;
}

// The columns where a row changed, runs joined as a delta joins them;
// false when either row holds a cell that is not one column wide (a wide
// character's drawing reaches past its own column). Under a window style,
// where one row has stored cells and the other none counts as changed: a
// blank stored in a row takes the style, the blanks past its end do not.
bool changed_columns(std::span<const core::StoredCell> before, std::span<const core::StoredCell> after,
                     bool window_style, std::vector<PaneScreenUpdate::Columns>& out) {
    out.clear();
    const std::size_t both = std::min(before.size(), after.size());
    const std::size_t end = std::max(before.size(), after.size());
    const auto note = [&](std::size_t x) {
        const auto column = static_cast<std::uint32_t>(x);
        if (!out.empty() && column <= out.back().last + kRunJoinGap) {
            out.back().last = column + 1;
        } else {
            out.push_back(PaneScreenUpdate::Columns{column, column + 1});
        }
    };
    // The columns both rows hold, then those one of them holds (the other
    // stands for pristine blanks there): one loop each, as every cell of a
    // scrolled screen is compared.
    for (std::size_t x = 0; x < both; ++x) {
        const core::StoredCell was = before[x];
        const core::StoredCell now = after[x];
        if (!was.is_narrow() || !now.is_narrow()) return false;
        if (!same_stored(was, now)) note(x);
    }
    const std::span<const core::StoredCell> longer = before.size() > both ? before : after;
    const core::StoredCell blank = core::StoredCell::blank();
    for (std::size_t x = both; x < end; ++x) {
        if (!longer[x].is_narrow()) return false;
        if (window_style || !same_stored(longer[x], blank)) note(x);
    }
    return true;
}

}  // namespace

void PaneScreenUpdate::read(const core::Screen& screen, std::optional<std::uint64_t> since,
                            const PaneDrawSettings* drawn) {
    // A row read in place holds no cells; a row read whole, no columns.
    for (Row& row : rows) {
        if (row.cells.capacity() != 0) spare.push_back(std::move(row.cells));
        if (row.changed.capacity() != 0) spare_columns.push_back(std::move(row.changed));
    }
    rows.clear();
    const core::Grid& grid = screen.grid();
    whole = !since;
    revision = grid.revision();
    width = grid.width();
    height = grid.height();
    const std::uint64_t after = since.value_or(0);
    // Rows read before under the same tables can be compared as stored.
    const bool compare = since && seen_tables == grid.tables() && seen.size() == height;
    if (!compare) {
        seen.resize(height);
        for (std::vector<core::StoredCell>& cells : seen) cells.clear();
    }
    seen_tables = grid.tables();
    // Cells drawn are cells read: no row is cut to the pane's width.
    const bool in_place = compare && drawn != nullptr && width <= drawn->placement.width;
    std::vector<std::uint32_t> link_numbers;
    std::vector<Columns> columns_read;
    auto note_links = [&](const core::GridCell& cell) {
        if (cell.link != 0 && (link_numbers.empty() || link_numbers.back() != cell.link)) {
            link_numbers.push_back(cell.link);
        }
    };
    for (std::uint32_t y = 0; y < height; ++y) {
        if (grid.row_revision(y) <= after) continue;
        const std::vector<core::StoredCell>& stored = grid.line(y).cells;
        // An empty row seen is a row not seen yet; it costs nothing to read.
        if (compare && !stored.empty() && seen[y] == stored) continue;
        if (columns_read.capacity() == 0 && !spare_columns.empty()) {
            columns_read = std::move(spare_columns.back());
            spare_columns.pop_back();
        }
        const bool partly = in_place && !seen[y].empty() &&
                            changed_columns(seen[y], stored, drawn->window_style.has_value(), columns_read);
        if (partly && columns_read.empty()) {
            // Only marks that do not show changed.
            seen[y].assign(stored.begin(), stored.end());
            continue;
        }
        Row& row = rows.emplace_back();
        row.y = y;
        row.changed.clear();
        if (partly) {
            // Only the columns that changed are drawn: the snapshot has the
            // rest, drawn from what was read last. Their cells are expanded
            // from `seen` straight into the snapshot, not copied here first.
            row.changed.swap(columns_read);
            row.length = static_cast<std::uint32_t>(stored.size());
            // Neighbours mostly share a style: its link is looked up once.
            std::optional<std::uint32_t> style_seen;
            for (const Columns& columns : row.changed) {
                for (std::uint32_t x = columns.first; x < columns.last && x < stored.size(); ++x) {
                    if (stored[x].style == style_seen) continue;
                    style_seen = stored[x].style;
                    const std::uint32_t link = grid.style(stored[x].style).link;
                    if (link != 0 && (link_numbers.empty() || link_numbers.back() != link)) {
                        link_numbers.push_back(link);
                    }
                }
            }
            seen[y].assign(stored.begin(), stored.end());
            continue;
        }
        if (!spare.empty()) {
            row.cells = std::move(spare.back());
            spare.pop_back();
        }
        grid.read_line(grid.history_size() + y, row.cells, false);
        for (const core::GridCell& cell : row.cells) note_links(cell);
        // A buffer kept from a row of a wider screen does not stay that large.
        if (row.cells.capacity() > 2 * std::max<std::size_t>(row.cells.size(), 64)) row.cells.shrink_to_fit();
        seen[y].assign(stored.begin(), stored.end());
    }
    if (columns_read.capacity() != 0) spare_columns.push_back(std::move(columns_read));
    links = link_numbers.empty() ? nullptr
                                 : std::make_shared<const core::Hyperlinks>(screen.hyperlinks().subset(link_numbers));
    this->grid = &grid;
    cursor_x = screen.cursor_x();
    cursor_y = screen.cursor_y();
    cursor_style = screen.cursor_style();
    modes = screen.mode();
}

std::optional<PaneRenderSnapshot> PaneRenderSnapshot::capture(const core::Session& session,
                                                              const core::options::OptionStore& options,
                                                              const core::Pane& pane, const core::Screen& screen) {
    const auto settings = PaneDrawSettings::of(session, options, pane);
    if (!settings) return std::nullopt;
    // The styles are laid over the copy here (the selection's too).
    const core::Screen styled = styled_pane_screen(session, options, pane, screen);
    PaneScreenUpdate update = PaneScreenUpdate::of(styled, std::nullopt);
    const PanePlacement& placement = settings->placement;
    PaneRenderSnapshot snapshot;
    snapshot.x = placement.x;
    snapshot.top = placement.top;
    snapshot.visible_rows = placement.rows;
    snapshot.width = placement.width;
    const std::uint32_t row_width = std::min<std::uint32_t>(update.width, placement.width);
    snapshot.row_width = row_width;
    snapshot.rows.resize(std::min<std::uint32_t>(update.height, placement.rows));
    for (PaneScreenUpdate::Row& row : update.rows) {
        if (row.y >= snapshot.rows.size()) continue;
        draw_cells(row.cells, row_width, std::nullopt);
        snapshot.rows[row.y] = std::move(row.cells);
    }
    snapshot.take_cursor(update);
    return snapshot;
}

std::optional<PaneDelta> PaneRenderSnapshot::apply(const PaneDrawSettings& settings, PaneScreenUpdate& update,
                                                   ClientCursor client) {
    const PanePlacement& placement = settings.placement;
    const std::uint32_t shown = std::min<std::uint32_t>(update.height, placement.rows);
    if (placement.x != x || placement.top != top || placement.rows != visible_rows || placement.width != width ||
        (!update.whole && rows.size() != shown)) {
        // The rows read were not drawn: the update must not leave them out
        // when it is read again.
        update.seen_tables = 0;
        return std::nullopt;
    }
    const std::uint32_t row_width = std::min<std::uint32_t>(update.width, placement.width);

    PaneDelta delta;
    RowPainter painter(*this, delta, client, cursor_row, cursor_column);
    if (update.whole) {
        std::vector<std::vector<core::GridCell>> next(shown);
        for (PaneScreenUpdate::Row& row : update.rows) {
            if (row.y >= shown) continue;
            draw_cells(row.cells, row_width, settings.window_style);
            next[row.y].swap(row.cells);
        }
        painter.all_changed(rows, next, row_width, update.links.get());
        rows = std::move(next);
    } else {
        // About what the rows cost to draw (their cells and a cursor move
        // each), so that the bytes are not copied again and again as they
        // grow.
        std::size_t estimate = 16;
        for (const PaneScreenUpdate::Row& row : update.rows) {
            estimate += 16;
            if (row.changed.empty()) {
                estimate += row_width;
            } else {
                for (const PaneScreenUpdate::Columns& columns : row.changed) estimate += columns.last - columns.first;
            }
        }
        delta.bytes.reserve(estimate);
        for (PaneScreenUpdate::Row& row : update.rows) {
            if (row.y >= shown) continue;
            if (!row.changed.empty()) {
                painter.columns(row.y, rows[row.y], row, *update.grid, update.seen[row.y], row_width,
                                settings.window_style, update.links.get());
                continue;
            }
            draw_cells(row.cells, row_width, settings.window_style);
            painter.changed(row.y, rows[row.y], DrawnRow{row.cells, row_width}, update.links.get());
            // The row drawn before goes back to the update, to be reused.
            rows[row.y].swap(row.cells);
        }
    }
    this->row_width = row_width;

    const std::uint32_t rows_shown = std::max<std::uint32_t>(placement.rows, 1u);
    const std::uint32_t next_row = std::uint32_t{top} + std::min<std::uint32_t>(update.cursor_y, rows_shown - 1);
    const std::uint32_t next_column = std::uint32_t{x} + std::min<std::uint32_t>(update.cursor_x, width - 1u);
    painter.finish(next_row, next_column);
    delta.after = ClientCursor::AtSnapshot;
    if (((modes ^ update.modes) & core::mode::kCursorVisible) != 0) delta.bytes += cursor_visibility(update.modes);
    delta.cursor_style_changed = cursor_style != update.cursor_style;
    delta.cursor_style = update.cursor_style;
    take_cursor(update);
    return delta;
}

std::optional<PaneDelta> PaneRenderSnapshot::delta_to(const PaneRenderSnapshot& next, const core::Hyperlinks* links,
                                                      ClientCursor client) const {
    if (next.x != x || next.top != top || next.visible_rows != visible_rows || next.width != width) return std::nullopt;
    PaneDelta delta;
    RowPainter painter(*this, delta, client, cursor_row, cursor_column);
    painter.all_changed(rows, next.rows, next.row_width, links);
    painter.finish(next.cursor_row, next.cursor_column);
    delta.after = ClientCursor::AtSnapshot;
    if (((modes ^ next.modes) & core::mode::kCursorVisible) != 0) delta.bytes += cursor_visibility(next.modes);
    delta.cursor_style_changed = cursor_style != next.cursor_style;
    delta.cursor_style = next.cursor_style;
    return delta;
}

std::string PaneRenderSnapshot::repaint(const core::Hyperlinks* links) const {
    PaneDelta delta;
    RowPainter painter(*this, delta, ClientCursor::Unknown, cursor_row, cursor_column);
    for (std::uint32_t y = 0; y < visible_rows; ++y) {
        // Rows the screen does not have are blank, as a delta leaves them.
        if (y < rows.size()) {
            painter.whole(y, DrawnRow{rows[y], row_width}, links);
        } else {
            painter.whole(y, DrawnRow{{}, width}, nullptr);
        }
    }
    painter.finish(cursor_row, cursor_column);
    return delta.bytes + cursor_visibility(modes);
}

bool PaneRenderSnapshot::shows_same(const PaneRenderSnapshot& other) const {
    if (other.x != x || other.top != top || other.visible_rows != visible_rows || other.width != width ||
        other.modes != modes || other.cursor_style != cursor_style || other.rows.size() != rows.size()) {
        return false;
    }
    for (std::size_t y = 0; y < rows.size(); ++y) {
        if (!changed_runs(rows[y], other.rows[y], width).empty()) return false;
    }
    return true;
}

void PaneRenderSnapshot::take_cursor(const PaneScreenUpdate& update) {
    const std::uint32_t rows_shown = std::max<std::uint32_t>(visible_rows, 1u);
    cursor_row = saturate16(std::uint32_t{top} + std::min<std::uint32_t>(update.cursor_y, rows_shown - 1));
    cursor_column = saturate16(std::uint32_t{x} + std::min<std::uint32_t>(update.cursor_x, width - 1u));
    cursor_style = update.cursor_style;
    modes = update.modes;
}

std::string PaneRenderSnapshot::cursor_sequence() const {
    std::string out;
    append_cursor_position(out, cursor_row, cursor_column);
    return out;
}

}  // namespace zenk::render

// Border cells between panes: segments from neighbouring rectangles, cells
// with the directions their lines continue in, junction characters, owners
// and styles.
#include "zenk/render/renderer/borders.hpp"

#include <algorithm>
#include <map>

#include "renderer/cursor_position.hpp"
#include "zenk/core/options/option_store.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/render/renderer/format_expander.hpp"
#include "zenk/render/renderer/status.hpp"
#include "zenk/render/renderer/style_encoding.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::render {
namespace {

using proto::OptionName;

// Caps edges at the 16-bit maximum, the range of the column and row that a finished BorderCell
// carries.
std::uint32_t sat(std::uint32_t v) { return std::min<std::uint32_t>(v, 65535); }

// A pane's area in pane coordinates, before the offset to the screen is added. right() and
// bottom() are exclusive, so they name the column or row just past the pane, which is where its
// border lies: x 0 and width 40 give right() 40, and the neighbour starts at 41.
struct PaneRect {
    std::uint32_t index;
    std::uint32_t x, y, width, height;
    std::uint32_t right() const { return sat(x + width); }
    std::uint32_t bottom() const { return sat(y + height); }
};

// One straight stretch of border between two panes. `line` is the column of a vertical stretch or
// the row of a horizontal one, and `first` and `last` are both inclusive positions along it.
struct Segment {
    std::uint32_t a, b;  // left and right, or upper and lower pane
    std::uint32_t line;
    std::uint32_t first, last;
};

using CellKey = std::pair<std::uint32_t, std::uint32_t>;  // column, row

// What is known of one border cell while segments are laid over it. `vertical` and `horizontal`
// tell which lines pass through it; the four directions tell where those lines go on and choose
// the junction character. `adjacent` decides which pane owns the cell.
struct BorderCellState {
    std::vector<std::uint32_t> adjacent;
    bool vertical = false, up = false, down = false;
    bool horizontal = false, left = false, right = false;

    void add_adjacent_pane(std::uint32_t pane) {
        if (std::find(adjacent.begin(), adjacent.end(), pane) == adjacent.end()) adjacent.push_back(pane);
    }
};

using CellMap = std::map<CellKey, BorderCellState>;

bool vertical_at(const CellMap& cells, std::uint32_t column, std::uint32_t row) {
    const auto it = cells.find({column, row});
    return it != cells.end() && it->second.vertical;
}

// The panes next to the cells above, at and below (column, row), each once.
std::vector<std::uint32_t> vertical_neighbour_panes(const CellMap& cells, std::uint32_t column, std::uint32_t row,
                                                    std::uint32_t pane_rows) {
    std::vector<std::uint32_t> panes;
    const auto add_from = [&](std::uint32_t r) {
        const auto it = cells.find({column, r});
        if (it == cells.end()) return;
        for (std::uint32_t p : it->second.adjacent)
            if (std::find(panes.begin(), panes.end(), p) == panes.end()) panes.push_back(p);
    };
    if (row != 0) add_from(row - 1);
    add_from(row);
    if (row + 1 < pane_rows) add_from(row + 1);
    return panes;
}

// Joins stretches on the same line between the same two panes when they overlap, touch or leave
// one cell free. 0..4 and 6..9 become 0..9, because 6 <= 4 + 2. Sorting comes first because a
// stretch is compared with the last one kept and no other. Stretches with different pane pairs
// stay apart even on one line.
std::vector<Segment> merged(std::vector<Segment> segments) {
    std::sort(segments.begin(), segments.end(), [](const Segment& x, const Segment& y) {
        return std::tie(x.line, x.first, x.last) < std::tie(y.line, y.first, y.last);
    });
    std::vector<Segment> out;
    for (const Segment& s : segments) {
        if (!out.empty()) {
            Segment& prev = out.back();
            if (prev.line == s.line && prev.a == s.a && prev.b == s.b && s.first <= prev.last + 2) {
                prev.last = std::max(prev.last, s.last);
                continue;
            }
        }
        out.push_back(s);
    }
    return out;
}

// Meant for a cell that has both a vertical and a horizontal line. Both or neither of a pair of
// directions counts as passing straight through, so the last line covers left with right as well
// as neither. Left without right and down without up gives the corner U+2510.
char32_t junction(const BorderCellState& c) {
    const bool down_only = c.down && !c.up;
    const bool up_only = c.up && !c.down;
    if (c.left && !c.right) return down_only ? U'\u2510' : up_only ? U'\u2518' : U'\u2524';
    if (c.right && !c.left) return down_only ? U'\u250C' : up_only ? U'\u2514' : U'\u251C';
    return down_only ? U'\u252C' : up_only ? U'\u2534' : U'\u253C';
}

bool contains(const std::vector<std::uint32_t>& v, std::uint32_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// The owner when two panes split the border between them halfway along it.
std::optional<std::uint32_t> split_owner(const std::vector<PaneRect>& rects, std::uint32_t column, std::uint32_t row) {
    PaneRect first = rects[0], second = rects[1];
    if (std::tie(second.x, second.y) < std::tie(first.x, first.y)) std::swap(first, second);
    if (sat(first.x + first.width + 1) == second.x && column == first.right() &&
        row >= std::max(first.y, second.y) && row < std::min(first.bottom(), second.bottom())) {
        return row > sat(first.y + first.height / 2) ? second.index : first.index;
    }
    // Starts again from the original order, since the side-by-side test may have swapped the two,
    // and tries them as upper and lower pane.
    first = rects[0], second = rects[1];
    if (std::tie(second.y, second.x) < std::tie(first.y, first.x)) std::swap(first, second);
    if (sat(first.y + first.height + 1) == second.y && row == first.bottom() &&
        column >= std::max(first.x, second.x) && column < std::min(first.right(), second.right())) {
        return column > sat(first.x + first.width / 2) ? second.index : first.index;
    }
    return std::nullopt;
}

}  // namespace

// Builds the border in pane coordinates: clip the panes, find the stretch between each
// neighbouring pair, lay the stretches into a cell map, then turn cells into characters with
// owners. The screen offset is added at the very end. Fewer than two panes have no border between
// them.
std::vector<BorderCell> border_layout_cells_with_geometry(const core::Window& window, std::uint32_t active_pane,
                                                          const StatusGeometry& geometry, bool split_indicator) {
    const std::uint32_t pane_rows = geometry.pane_rows;
    const std::uint32_t columns = geometry.columns;
    if (pane_rows == 0 || columns == 0 || window.panes.size() < 2) return {};

    std::vector<PaneRect> rects;
    rects.reserve(window.panes.size());
    for (const core::Pane& pane : window.panes) {
        // Clips panes to the rows available. With 23 pane rows, a pane at y 12 with height 12
        // keeps 11 rows; one that starts below the area ends up with height 0 and is skipped in
        // the pair loop.
        const std::uint32_t y = std::min<std::uint32_t>(pane.y, pane_rows);
        rects.push_back(PaneRect{pane.index, pane.x, y, pane.width, std::min<std::uint32_t>(pane.height, pane_rows - y)});
    }

    std::vector<Segment> vertical, horizontal;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        for (std::size_t j = i + 1; j < rects.size(); ++j) {
            const PaneRect& p = rects[i];
            const PaneRect& q = rects[j];
            if (p.width == 0 || p.height == 0 || q.width == 0 || q.height == 0) continue;
            const PaneRect& left = q.x < p.x ? q : p;
            const PaneRect& right = q.x < p.x ? p : q;
            // Neighbours have exactly one free column between them, the border itself. Panes that
            // touch or lie further apart get no segment.
            if (sat(left.x + left.width + 1) == right.x) {
                // The segment covers just the rows both panes share. `end` is exclusive, so panes
                // that meet only at a corner give an empty range and no segment.
                const std::uint32_t first = std::max(left.y, right.y);
                const std::uint32_t end = std::min(left.bottom(), right.bottom());
                if (first < end) vertical.push_back({left.index, right.index, left.right(), first, end - 1});
            }
            const PaneRect& upper = q.y < p.y ? q : p;
            const PaneRect& lower = q.y < p.y ? p : q;
            // The same test turned by a quarter. A pair is tried both ways, and the roles of upper
            // and lower are chosen apart from left and right.
            if (sat(upper.y + upper.height + 1) == lower.y) {
                const std::uint32_t first = std::max(upper.x, lower.x);
                const std::uint32_t end = std::min(upper.right(), lower.right());
                if (first < end) horizontal.push_back({upper.index, lower.index, upper.bottom(), first, end - 1});
            }
        }
    }

    CellMap cells;
    // Vertical lines go in first because the horizontal pass looks them up to find where the two
    // kinds meet.
    for (const Segment& s : merged(std::move(vertical))) {
        for (std::uint32_t row = s.first; row <= s.last; ++row) {
            BorderCellState& c = cells[{s.line, row}];
            c.vertical = true;
            if (row > s.first) c.up = true;
            if (row < s.last) c.down = true;
            c.add_adjacent_pane(s.a);
            c.add_adjacent_pane(s.b);
        }
    }
    for (const Segment& s : merged(std::move(horizontal))) {
        const std::uint32_t row = s.line;
        // Looks one row above and below as well, because a vertical line can have a gap at the row
        // where a horizontal one meets it. With a full-height pane beside two stacked ones, column
        // 40 has segments for rows 0 to 11 and 13 to 24, with different pane pairs, so row 12 is
        // still empty there.
        const auto meets_vertical = [&](std::uint32_t column) {
            return vertical_at(cells, column, row) || (row != 0 && vertical_at(cells, column, row - 1)) ||
                   (row + 1 < pane_rows && vertical_at(cells, column, row + 1));
        };
        const bool extends_left = s.first != 0 && meets_vertical(s.first - 1);
        const bool extends_right = s.last + 1 < columns && meets_vertical(s.last + 1);
        for (std::uint32_t column = s.first; column <= s.last; ++column) {
            BorderCellState& c = cells[{column, row}];
            c.horizontal = true;
            // The end cells of a segment point outwards only when a vertical line waits there;
            // otherwise the line stops in them.
            if (column > s.first || extends_left) c.left = true;
            if (column < s.last || extends_right) c.right = true;
            c.add_adjacent_pane(s.a);
            c.add_adjacent_pane(s.b);
        }
        // Turns the cell just past the segment's end into a junction, creating it if the vertical
        // lines left a gap. In the layout with rows 0 to 11 and 13 to 24, the cell at column 40,
        // row 12 gets up, down and right, which is U+251C. If another horizontal segment arrives
        // from the other side, it adds left to the same cell and the result is U+253C.
        const auto join = [&](std::uint32_t column, bool towards_right) {
            const bool above = row != 0 && vertical_at(cells, column, row - 1);
            const bool below = vertical_at(cells, column, row + 1);
            BorderCellState& c = cells[{column, row}];
            c.vertical = true;
            if (above) c.up = true;
            if (below) c.down = true;
            c.horizontal = true;
            (towards_right ? c.right : c.left) = true;
            c.add_adjacent_pane(s.a);
            c.add_adjacent_pane(s.b);
            // The junction also borders the panes along the vertical line, such as the full-height
            // pane that the horizontal segment does not touch. Without them that pane could not
            // own the junction while it is active.
            for (std::uint32_t p : vertical_neighbour_panes(cells, column, row, pane_rows)) c.add_adjacent_pane(p);
        };
        if (extends_left) join(s.first - 1, true);
        if (extends_right) join(s.last + 1, false);
    }

    // Halving the border between owners makes sense for two panes only; split_owner reads rects[0]
    // and rects[1].
    const bool two_way_split = split_indicator && window.panes.size() == 2;
    std::vector<BorderCell> out;
    out.reserve(cells.size());
    // The map sorts by column, then row, so the cells come out column by column from the left.
    for (const auto& [key, c] : cells) {
        // Moves from pane coordinates to screen rows; cells that land past the last screen row are
        // dropped.
        const std::uint32_t screen_row = sat(key.second + geometry.pane_top);
        if (screen_row >= geometry.rows) continue;
        if (!c.vertical && !c.horizontal) continue;
        BorderCell cell;
        cell.character = c.vertical && c.horizontal ? junction(c) : c.horizontal ? U'\u2500' : U'\u2502';
        cell.column = static_cast<std::uint16_t>(key.first);
        cell.row = static_cast<std::uint16_t>(screen_row);

        // Ownership is tried in order: the halfway rule for two panes, then the active pane if it
        // touches the cell, then the first touching pane in window order. In that last case
        // `active` keeps the value BorderCell starts with.
        std::optional<std::uint32_t> owner;
        if (two_way_split && c.adjacent.size() == 2 && contains(c.adjacent, rects[0].index) &&
            contains(c.adjacent, rects[1].index)) {
            owner = split_owner(rects, key.first, key.second);
        }
        if (owner) {
            cell.owner = owner;
            cell.active = *owner == active_pane;
        } else if (contains(c.adjacent, active_pane)) {
            cell.owner = active_pane;
            cell.active = true;
        } else {
            for (const core::Pane& pane : window.panes) {
                if (contains(c.adjacent, pane.index)) {
                    cell.owner = pane.index;
                    break;
                }
            }
        }
        out.push_back(cell);
    }
    return out;
}

// The `active` argument picks the option to read, while pane_active in the format context comes
// from the window's own active pane. If the window index is not found, the style is still
// resolved, with session and pane data but no window data.
core::Style resolve_border_style_for_pane(const core::Session& session, const core::options::OptionStore& options,
                                          std::uint32_t window_index, const core::Pane& pane, bool active,
                                          const FormatExpander& expander) {
    FormatTarget target;
    target.base = core::FormatContext::from_session(session);
    target.session = &session;
    if (const core::Window* window = session.window_at(window_index)) {
        target.base = std::move(target.base).with_window(window_index, *window, true, false);
        target.window_index = window_index;
        target.window = window;
        target.base.pane_active = pane.index == window->active_pane;
    }
    target.base.pane_index = pane.index;
    target.base.pane_id = pane.id;
    target.pane = &pane;
    const auto value = options.resolve_for_pane(
        session.name, window_index, pane.index, active ? OptionName::PaneActiveBorderStyle : OptionName::PaneBorderStyle);
    return apply_runtime_style_overlay(core::Style{}, value, expander, target);
}

std::vector<StyledBorderCell> runtime_border_cells(const core::Session& session,
                                                   const core::options::OptionStore& options,
                                                   const StatusGeometry& geometry, const FormatExpander& expander) {
    const core::Window& window = session.window();
    // "colour" and "both" turn on the halfway split of a two-pane border; other values leave it
    // off.
    const auto indicators =
        options.resolve_for_window(session.name, session.active_window, OptionName::PaneBorderIndicators);
    const bool split_indicator = indicators == "colour" || indicators == "both";
    const std::vector<BorderCell> cells =
        border_layout_cells_with_geometry(window, session.active_pane_index(), geometry, split_indicator);

    // Styles are expanded once per (pane, active) pair, not per cell.
    std::map<std::pair<std::uint32_t, bool>, core::Style> styles;
    std::vector<StyledBorderCell> out;
    out.reserve(cells.size());
    for (const BorderCell& cell : cells) {
        StyledBorderCell styled{core::Style{}, cell.character, cell.column, cell.row};
        // A cell without an owner, or whose owner is no longer found in the window, keeps the
        // default style.
        const core::Pane* owner = cell.owner ? window.pane(*cell.owner) : nullptr;
        if (owner != nullptr) {
            // The same pane can own active and inactive cells, which read different options, so
            // the flag is part of the key.
            const auto key = std::make_pair(owner->index, cell.active);
            auto it = styles.find(key);
            if (it == styles.end()) {
                it = styles
                         .emplace(key, resolve_border_style_for_pane(session, options, session.active_window, *owner,
                                                                     cell.active, expander))
                         .first;
            }
            styled.style = it->second;
        }
        out.push_back(std::move(styled));
    }
    return out;
}

std::string render_border_cells(const std::vector<StyledBorderCell>& cells) {
    if (cells.empty()) return {};
    // ESC 7 saves the cursor and ESC 8 at the end restores it, so drawing borders leaves the
    // cursor where it was. The literal is split because "\x1b7" would be read as one longer hex
    // escape; the same holds for the 8.
    std::string out = "\x1b" "7\x1b[0m";
    const core::Style* previous = nullptr;
    for (const StyledBorderCell& cell : cells) {
        append_cursor_position(out, cell.row, cell.column);
        // Style codes are written only when the style changes from the cell before. The reset in
        // between keeps attributes of the old style from leaking into the new one. `previous`
        // points into `cells`, which stays unchanged for the whole loop.
        if (previous == nullptr || !(*previous == cell.style)) {
            if (previous != nullptr) out += "\x1b[0m";
            append_style_sgr(out, cell.style, false);
            previous = &cell.style;
        }
        text::append_utf8(out, cell.character);
    }
    out += "\x1b[0m\x1b" "8";
    return out;
}

}  // namespace zenk::render

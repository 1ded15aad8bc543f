#include <gtest/gtest.h>

#include "render_test_support.hpp"
#include "zenk/render/renderer/borders.hpp"
#include "zenk/render/renderer/status.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::render {
namespace {

using testing::PaneRect;
using testing::session_with_panes;
using testing::set_option;
using testing::window_scope;

constexpr char32_t kV = U'\u2502', kH = U'\u2500';

struct Layout {
    core::Session session;
    StatusGeometry geometry;
};

Layout layout_of(std::uint16_t cols, std::uint16_t rows, const std::vector<PaneRect>& rects, std::uint32_t active,
                 const core::options::OptionStore& options = {}) {
    core::Session s = session_with_panes(cols, rows, rects, active);
    const StatusGeometry g = StatusGeometry::for_session(s, options);
    return {std::move(s), g};
}

std::vector<BorderCell> cells_of(const Layout& l, bool split_indicator) {
    return border_layout_cells_with_geometry(l.session.window(), l.session.window().active_pane, l.geometry,
                                             split_indicator);
}

// The border characters as rows of text ("." where there is none).
std::vector<std::string> picture(const std::vector<BorderCell>& cells, std::uint16_t cols, std::uint16_t rows) {
    std::vector<std::u32string> grid(rows, std::u32string(cols, U'.'));
    for (const BorderCell& c : cells) grid.at(c.row).at(c.column) = c.character;
    std::vector<std::string> out;
    for (const auto& row : grid) out.push_back(text::from_scalars(row));
    return out;
}

std::string owners(const std::vector<BorderCell>& cells) {
    std::string out;
    for (const BorderCell& c : cells) {
        out += c.owner ? static_cast<char>('A' + *c.owner) : '-';
        out += c.active ? "*" : "";
        out += ' ';
    }
    return out;
}

TEST(PaneBorders, JunctionsOfCommonLayouts) {
    using V = std::vector<std::string>;
    // Two side by side: one vertical line over the pane height.
    EXPECT_EQ(picture(cells_of(layout_of(7, 4, {{0, 0, 3, 3}, {4, 0, 3, 3}}, 0), true), 7, 4),
              (V{"...│...", "...│...", "...│...", "......."}));
    // Stacked: one horizontal line.
    EXPECT_EQ(picture(cells_of(layout_of(5, 6, {{0, 0, 5, 2}, {0, 3, 5, 2}}, 0), true), 5, 6),
              (V{".....", ".....", "─────", ".....", ".....", "....."}));
    // One on the left, two stacked on the right: the line tees off to the right.
    EXPECT_EQ(picture(cells_of(layout_of(7, 6, {{0, 0, 3, 5}, {4, 0, 3, 2}, {4, 3, 3, 2}}, 0), true), 7, 6),
              (V{"...│...", "...│...", "...├───", "...│...", "...│...", "......."}));
    // A 2 x 2 grid crosses in the middle.
    EXPECT_EQ(picture(cells_of(layout_of(7, 6, {{0, 0, 3, 2}, {4, 0, 3, 2}, {0, 3, 3, 2}, {4, 3, 3, 2}}, 0), true),
                      7, 6),
              (V{"...│...", "...│...", "───┼───", "...│...", "...│...", "......."}));
    // Two at the top, one across the bottom: the vertical line ends on the horizontal one.
    EXPECT_EQ(picture(cells_of(layout_of(7, 6, {{0, 0, 3, 2}, {4, 0, 3, 2}, {0, 3, 7, 2}}, 0), true), 7, 6),
              (V{"...│...", "...│...", "───┴───", ".......", ".......", "......."}));
    // One across the top, two below: the line starts from the horizontal one.
    EXPECT_EQ(picture(cells_of(layout_of(7, 6, {{0, 0, 7, 2}, {0, 3, 3, 2}, {4, 3, 3, 2}}, 0), true), 7, 6),
              (V{".......", ".......", "───┬───", "...│...", "...│...", "......."}));
    // Two stacked on the left, one on the right: the line tees off to the left.
    EXPECT_EQ(picture(cells_of(layout_of(7, 6, {{0, 0, 3, 2}, {0, 3, 3, 2}, {4, 0, 3, 5}}, 0), true), 7, 6),
              (V{"...│...", "...│...", "───┤...", "...│...", "...│...", "......."}));
}

TEST(PaneBorders, NoBordersWithoutNeighbours) {
    EXPECT_TRUE(cells_of(layout_of(7, 4, {{0, 0, 7, 3}}, 0), true).empty());
    EXPECT_TRUE(cells_of(layout_of(7, 4, {{0, 0, 3, 3}, {4, 0, 0, 3}}, 0), true).empty());  // zero width
    EXPECT_TRUE(cells_of(layout_of(7, 4, {{0, 0, 3, 3}, {5, 0, 2, 3}}, 0), true).empty());  // not adjacent
    core::options::OptionStore off;
    set_option(off, testing::session_scope("s"), "status", "off");
    const Layout no_rows = layout_of(7, 0, {{0, 0, 3, 0}, {4, 0, 3, 0}}, 0, off);
    EXPECT_TRUE(cells_of(no_rows, true).empty());
}

TEST(PaneBorders, StatusAtTheTopMovesEveryCellDown) {
    core::options::OptionStore options;
    set_option(options, testing::session_scope("s"), "status-position", "top");
    const Layout l = layout_of(7, 4, {{0, 0, 3, 3}, {4, 0, 3, 3}}, 0, options);
    const auto cells = cells_of(l, true);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells.front().row, 1);
    EXPECT_EQ(cells.back().row, 3);
    // A pane taller than the pane area is cut to it.
    const Layout tall = layout_of(7, 4, {{0, 0, 3, 9}, {4, 0, 3, 9}}, 0, options);
    EXPECT_EQ(cells_of(tall, true).size(), 3u);
}

TEST(PaneBorders, OwnersAndActiveCells) {
    // Side by side, 6 rows: with the split indicator the upper half (rows up
    // to 0 + 6 / 2) is the left pane's, the rest the right pane's.
    const Layout side = layout_of(7, 7, {{0, 0, 3, 6}, {4, 0, 3, 6}}, 0);
    EXPECT_EQ(owners(cells_of(side, true)), "A* A* A* A* B B ");
    EXPECT_EQ(owners(cells_of(side, false)), "A* A* A* A* A* A* ");
    // Stacked, 8 columns: the left half (columns up to 8 / 2) is the upper pane's.
    const Layout stacked = layout_of(8, 6, {{0, 0, 8, 2}, {0, 3, 8, 2}}, 1);
    EXPECT_EQ(owners(cells_of(stacked, true)), "A A A A A B* B* B* ");
    // Three panes: cells next to the active pane are its own; others go to
    // the first adjacent pane in window order.
    const Layout three = layout_of(7, 6, {{0, 0, 3, 5}, {4, 0, 3, 2}, {4, 3, 3, 2}}, 1);
    EXPECT_EQ(owners(cells_of(three, true)), "B* B* B* A A B* B* B* ");
}

TEST(PaneBorders, StylesPerOwnerAndBytes) {
    core::options::OptionStore options;
    set_option(options, window_scope("s", 0), "pane-border-style", "fg=blue");
    set_option(options, window_scope("s", 0), "pane-active-border-style", "fg=red,bold");
    const Layout l = layout_of(5, 5, {{0, 0, 2, 4}, {3, 0, 2, 4}}, 0, options);
    const PlainFormatExpander expander;
    const auto cells = runtime_border_cells(l.session, options, l.geometry, expander);
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(render_border_cells(cells),
              "\x1b" "7\x1b[0m\x1b[1;3H\x1b[0;1;31m│\x1b[2;3H│\x1b[3;3H│\x1b[4;3H\x1b[0m\x1b[34m│\x1b[0m\x1b" "8");
    EXPECT_EQ(render_border_cells({}), "");

    // Without the indicator every cell next to the active pane is active.
    set_option(options, window_scope("s", 0), "pane-border-indicators", "arrows");
    for (const StyledBorderCell& c : runtime_border_cells(l.session, options, l.geometry, expander))
        EXPECT_EQ(c.style.fg, core::colour::red);

    // The lines are single whatever pane-border-lines says.
    const auto reference = runtime_border_cells(l.session, options, l.geometry, expander);
    for (const char* lines : {"double", "heavy", "simple", "number", "spaces"}) {
        set_option(options, window_scope("s", 0), "pane-border-lines", lines);
        EXPECT_EQ(runtime_border_cells(l.session, options, l.geometry, expander), reference) << lines;
    }
}

TEST(PaneBorders, StylesExpandForTheirPane) {
    core::options::OptionStore options;
    set_option(options, window_scope("s", 0), "pane-border-style", "#{?pane_active,fg=red,fg=blue}");
    const Layout l = layout_of(7, 6, {{0, 0, 3, 5}, {4, 0, 3, 2}, {4, 3, 3, 2}}, 0);
    const PlainFormatExpander expander;
    const core::Window& w = l.session.window();
    EXPECT_EQ(resolve_border_style_for_pane(l.session, options, 0, w.panes[0], false, expander).fg,
              core::colour::red);
    EXPECT_EQ(resolve_border_style_for_pane(l.session, options, 0, w.panes[2], false, expander).fg,
              core::colour::blue);
    // The default active style expands to green here (no pane mode, no synchronized panes).
    EXPECT_EQ(resolve_border_style_for_pane(l.session, options, 0, w.panes[1], true, expander).fg,
              core::colour::green);
}

TEST(PaneBorders, GridDrawnOnTheEmulator) {
    const core::options::OptionStore options;
    const Layout l = layout_of(7, 6, {{0, 0, 3, 2}, {4, 0, 3, 2}, {0, 3, 3, 2}, {4, 3, 3, 2}}, 3);
    const PlainFormatExpander expander;
    const testing::DrawnScreen screen(render_border_cells(runtime_border_cells(l.session, options, l.geometry, expander)),
                                      7, 6);
    EXPECT_EQ(screen.row(0), "   │   ");
    EXPECT_EQ(screen.row(2), "───┼───");
    EXPECT_EQ(screen.row(4), "   │   ");
    EXPECT_EQ(screen.row(5), "       ");
    // The active pane (bottom right) owns the cells next to it.
    EXPECT_EQ(screen.cell(3, 4).fg, core::colour::green);
    EXPECT_EQ(screen.cell(5, 2).fg, core::colour::green);
    EXPECT_EQ(screen.cell(3, 2).fg, core::colour::green);
    EXPECT_EQ(screen.cell(3, 0).fg, core::colour::default_colour);
    EXPECT_EQ(screen.cell(1, 2).fg, core::colour::default_colour);
    EXPECT_EQ(screen.cursor_x(), 0u);
}

}  // namespace
}  // namespace zenk::render

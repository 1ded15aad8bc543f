/*
 * Checks where overlays are placed and which bytes draw them. resolve_overlay_rect turns optional
 * position expressions and a size into a rectangle on the client, or into nothing when the size
 * cannot fit. The drawing functions append pieces to a string, and a piece positions itself and
 * saves and restores the cursor, so their order decides only what covers what: menus and popups
 * paint the blank background, then the box, the title and the content. Tests compare exact bytes
 * through at() or the visible rows through rows_of().
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render_test_support.hpp"
#include "zenk/render/renderer/format_expander.hpp"
#include "zenk/render/renderer/overlay.hpp"

namespace zenk::render::overlay {
namespace {

using testing::DrawnScreen;

// Text at a 0-based position in an SGR sequence, saving and restoring the
// cursor: the shape of every piece an overlay draws.
std::string at(std::uint32_t row, std::uint32_t column, std::string_view sgr, std::string_view text) {
    // Row comes first here, though OverlayRect and draw_styled_text put the column first.
    return "\x1b" "7\x1b[0m\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H" +
           std::string(sgr) + std::string(text) + "\x1b[0m\x1b" "8";
}

// The rows the bytes leave on a blank screen, without trailing blanks.
std::vector<std::string> rows_of(const std::string& bytes, std::uint16_t cols, std::uint16_t rows) {
    const DrawnScreen screen(bytes, cols, rows);
    std::vector<std::string> out;
    for (std::uint16_t y = 0; y < rows; ++y) {
        std::string row = screen.row(y);
        // For a row of blanks find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole
        // row is erased.
        row.erase(row.find_last_not_of(' ') + 1);
        out.push_back(std::move(row));
    }
    return out;
}

// ---- Placement ---------------------------------------------------------------

OverlayPositionContext client_80x24() {
    // Status line, pane and mouse are left unset, so the cases start from the defaults; the with_
    // functions take a copy and add one thing.
    OverlayPositionContext p;
    p.client_columns = 80;
    p.client_rows = 24;
    return p;
}

OverlayPositionContext with_bottom_status(OverlayPositionContext p) {
    p.status_shown = true;
    p.status_row = 23;
    p.status_lines = 1;
    return p;
}

OverlayPositionContext with_top_status(OverlayPositionContext p) {
    p.status_shown = true;
    p.status_row = 0;
    p.status_lines = 1;
    return p;
}

OverlayPositionContext with_pane(OverlayPositionContext p, std::uint16_t x, std::uint16_t y, std::uint16_t w,
                                 std::uint16_t h) {
    p.pane_known = true;
    p.pane_column = x;
    p.pane_row = y;
    p.pane_width = w;
    p.pane_height = h;
    return p;
}

OverlayPositionContext with_mouse(OverlayPositionContext p, std::uint16_t x, std::uint16_t y) {
    p.mouse_known = true;
    p.mouse_column = x;
    p.mouse_row = y;
    return p;
}

TEST(OverlayPlacement, PositionsFromExpressions) {
    struct Case {
        const char* why;
        OverlayPositionContext position;
        std::optional<std::string_view> x, y;
        std::uint16_t width, height;
        std::optional<OverlayRect> expected;
    };
    OverlayPositionContext window_range = with_bottom_status(client_80x24());
    window_range.window_range_known = true;
    // W puts the overlay's left edge at this column.
    window_range.window_range_first_column = 12;
    // An x value is the left edge, but a y value is the row just below the overlay, from which the
    // height is taken: 24 gives 24 - 10 = 14. Halves round down, so the default centre is 39 - 10
    // = 29 and 11 + 5 - 10 = 6. Results are then held to the client: 75 becomes 80 - 20 = 60, and
    // 5 - 10 becomes 0.
    const std::vector<Case> cases = {
        {"centred by default: (79/2) - 10, and (23/2 + 10/2) - 10", client_80x24(), {}, {}, 20, 10,
         OverlayRect{29, 6, 20, 10}},
        {"a tall overlay is centred too: (23/2 + 20/2) - 20", client_80x24(), {}, {}, 20, 20,
         OverlayRect{29, 1, 20, 20}},
        {"M without a mouse gives column 0", client_80x24(), "M", {}, 20, 10, OverlayRect{0, 6, 20, 10}},
        {"M centres on the mouse, kept on the client and above the last row", with_mouse(client_80x24(), 70, 20), "M",
         "M", 20, 10, OverlayRect{60, 13, 20, 10}},
        {"S with the status line at the bottom ends just above it", with_bottom_status(client_80x24()), {}, "S", 20,
         10, OverlayRect{29, 13, 20, 10}},
        {"S with the status line at the top starts just below it", with_top_status(client_80x24()), {}, "S", 20, 10,
         OverlayRect{29, 1, 20, 10}},
        {"P: under the pane's left edge, below the status line at the top",
         with_pane(with_top_status(client_80x24()), 5, 2, 30, 8), "P", "P", 20, 10, OverlayRect{5, 1, 20, 10}},
        {"R: right edges aligned", with_pane(client_80x24(), 40, 0, 30, 8), "R", {}, 20, 10,
         OverlayRect{50, 6, 20, 10}},
        {"W: at the window's status range, above the status line", window_range, "W", "W", 20, 10,
         OverlayRect{12, 13, 20, 10}},
        {"a y value smaller than the height gives row 0", client_80x24(), "3", "5", 20, 10, OverlayRect{3, 0, 20, 10}},
        {"a column past the edge is pulled back", client_80x24(), "75", "24", 20, 10, OverlayRect{60, 14, 20, 10}},
        {"numbers may be signed; negative is clamped", client_80x24(), "-5", "+12", 20, 10,
         OverlayRect{0, 2, 20, 10}},
        {"an expression that is no number counts as 0", client_80x24(), "abc", "1x", 20, 10,
         OverlayRect{0, 0, 20, 10}},
        {"variables can be used in expressions", client_80x24(), "#{popup_width}", "#{popup_height}", 20, 10,
         OverlayRect{20, 0, 20, 10}},
        {"a variable that was not set gives 0", client_80x24(), "#{popup_mouse_x}", {}, 20, 10,
         OverlayRect{0, 6, 20, 10}},
        {"the whole client", client_80x24(), {}, {}, 80, 24, OverlayRect{0, 0, 80, 24}},
        {"no width", client_80x24(), {}, {}, 0, 10, std::nullopt},
        {"taller than the client", client_80x24(), {}, {}, 20, 25, std::nullopt},
        {"wider than the client", client_80x24(), {}, {}, 81, 1, std::nullopt},
    };
    const PlainFormatExpander expander;
    for (const Case& c : cases) {
        EXPECT_EQ(resolve_overlay_rect(FormatTarget{}, c.position, c.x, c.y, c.width, c.height, expander), c.expected)
            << c.why;
    }
}

TEST(OverlayPlacement, TargetValuesStayVisible) {
    FormatTarget target;
    // The value has to remain reachable although the call supplies names of its own, such as
    // popup_width.
    target.base.add_named_value("left", "7");
    const auto rect = resolve_overlay_rect(target, client_80x24(), "#{left}", {}, 20, 10, PlainFormatExpander{});
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->column, 7);
}

// ---- Boxes -------------------------------------------------------------------

TEST(OverlayBox, EveryLineStyle) {
    struct Case {
        core::BoxLines lines;
        std::vector<std::string> picture;
    };
    // rows_of drops trailing blanks, so Padded and None both show as empty rows, whether blanks
    // were drawn or nothing.
    const std::vector<Case> cases = {
        {core::BoxLines::Single, {"┌───┐", "│   │", "└───┘"}},
        {core::BoxLines::Double, {"╔═══╗", "║   ║", "╚═══╝"}},
        {core::BoxLines::Heavy, {"┏━━━┓", "┃   ┃", "┗━━━┛"}},
        {core::BoxLines::Simple, {"+---+", "|   |", "+---+"}},
        {core::BoxLines::Rounded, {"╭───╮", "│   │", "╰───╯"}},
        {core::BoxLines::Padded, {"", "", ""}},
        {core::BoxLines::None, {"", "", ""}},
    };
    for (const Case& c : cases) {
        std::string out;
        draw_box(out, OverlayRect{0, 0, 5, 3}, core::Style{}, c.lines, std::nullopt, false);
        EXPECT_EQ(rows_of(out, 5, 3), c.picture) << c.lines.name();
    }
}

TEST(OverlayBox, BytesOfASingleBox) {
    core::Style blue;
    blue.fg = core::colour::blue;
    std::string out;
    // The rectangle is column 2, row 1, 4 wide and 3 high. The top and bottom lines come first,
    // then the sides at columns 2 and 5 of row 2, the only row between them.
    draw_box(out, OverlayRect{2, 1, 4, 3}, blue, core::BoxLines::Single, "ignored", false);
    // Four columns leave no room for the title.
    EXPECT_EQ(out, at(1, 2, "\x1b[34m", "┌──┐") + at(3, 2, "\x1b[34m", "└──┘") + at(2, 2, "\x1b[34m", "│") +
                       at(2, 5, "\x1b[34m", "│"));
}

TEST(OverlayBox, ShapesAndTitles) {
    const auto picture = [](OverlayRect rect, std::optional<std::string_view> title, bool centred) {
        std::string out;
        draw_box(out, rect, core::Style{}, core::BoxLines::Single, title, centred);
        return rows_of(out, 10, 3);
    };
    using V = std::vector<std::string>;
    // The title area is four columns narrower than the box, here six, and is blanked over its
    // whole width, so the line is broken there even beside a short title. Centred, ab starts at 3
    // - 1 = 2 within it.
    EXPECT_EQ(picture({0, 0, 10, 3}, "ab", false), (V{"┌─ab    ─┐", "│        │", "└────────┘"}));
    EXPECT_EQ(picture({0, 0, 10, 3}, "ab", true), (V{"┌─  ab  ─┐", "│        │", "└────────┘"}));
    EXPECT_EQ(picture({0, 0, 10, 3}, "a\tb", false), (V{"┌─a b   ─┐", "│        │", "└────────┘"}))
        << "control characters show as spaces";
    EXPECT_EQ(picture({0, 0, 10, 3}, "", true), (V{"┌────────┐", "│        │", "└────────┘"}))
        << "an empty title leaves the line whole";
    EXPECT_EQ(picture({0, 0, 5, 3}, "ab", false), (V{"┌─a─┐", "│   │", "└───┘"}))
        << "five columns leave one for the title";
    EXPECT_EQ(picture({0, 0, 4, 3}, "ab", false), (V{"┌──┐", "│  │", "└──┘"}));
    EXPECT_EQ(picture({0, 0, 4, 1}, std::nullopt, false), (V{"┌──┐", "", ""})) << "one row: the top line alone";
    // At width 1 both corners are still expected, so two columns are painted, and two rows leave
    // no room for sides.
    EXPECT_EQ(picture({0, 0, 1, 2}, std::nullopt, false), (V{"┌┐", "└┘", ""}));
    EXPECT_EQ(picture({0, 0, 0, 3}, std::nullopt, false), (V{"", "", ""}));
}

TEST(OverlayFill, EveryRowOfTheRectangle) {
    core::Style fill;
    fill.bg = core::colour::red;
    std::string out;
    fill_rect(out, OverlayRect{1, 2, 3, 2}, fill);
    // There is one piece per row, here rows 2 and 3, and none when the height is 0.
    EXPECT_EQ(out, at(2, 1, "\x1b[0;41m", "   ") + at(3, 1, "\x1b[0;41m", "   "));
    std::string none;
    fill_rect(none, OverlayRect{1, 2, 3, 0}, fill);
    EXPECT_EQ(none, "");
}

TEST(OverlayText, FillColourOnADefaultBackground) {
    core::Style style;
    // The background stays default, which lets the fill colour take its place as 42.
    style.fill = core::colour::green;
    std::string out;
    draw_styled_text(out, 65535, 3, "x", style);
    EXPECT_EQ(out, "\x1b" "7\x1b[0m\x1b[4;65535H\x1b[42mx\x1b[0m\x1b" "8") << "coordinates saturate";
}

// ---- Menus and popups -------------------------------------------------------

MenuRenderSpec reference_menu() {
    MenuRenderSpec spec;
    spec.title = "Menu";
    // The second item is a separator, without label or key; the first is the selected one.
    spec.items = {
        {"New", "n", false, true},
        {"", std::nullopt, true, false},
        {"Quit", "q", false, false},
    };
    spec.selected_style.attributes = core::attr::reverse;
    spec.border_style.fg = core::colour::blue;
    // Five rows less the two box lines leave exactly one for each item.
    spec.rect = OverlayRect{0, 0, 12, 5};
    spec.box_lines = core::BoxLines::Single;
    return spec;
}

TEST(OverlayMenu, ReferenceMenuBytes) {
    const std::string plain = "\x1b[0m", reverse = "\x1b[0;7m", blue = "\x1b[34m";
    std::string expected;
    // The background is blanked over the whole rectangle first, so what lies beneath cannot show
    // through where no later piece draws.
    for (std::uint32_t row = 0; row < 5; ++row) expected += at(row, 0, plain, std::string(12, ' '));
    // Both horizontal lines come before the sides, which follow row by row, left then right.
    expected += at(0, 0, blue, "┌──────────┐") + at(4, 0, blue, "└──────────┘");
    for (std::uint32_t row = 1; row < 4; ++row) expected += at(row, 0, blue, "│") + at(row, 11, blue, "│");
    // The title's cells carry its alignment, its padding does not.
    expected += at(0, 2, blue, "Menu\x1b[0m\x1b[34m    ");
    // The selected item: its row, the label cut to leave one space before the
    // key, the key ending at the last text column.
    expected += at(1, 1, reverse, std::string(10, ' ')) + at(1, 2, reverse, "New   ") + at(1, 9, reverse, "n");
    // The separator spans the whole width and covers the side pieces drawn earlier, with joints in
    // their place.
    expected += at(2, 0, blue, "├──────────┤");
    // Text runs from column 2 to 9: six columns for the label, a blank, and the key at 9. The row
    // is blanked in the item's style first, which also covers columns 1, 8 and 10.
    expected += at(3, 1, plain, std::string(10, ' ')) + at(3, 2, plain, "Quit  ") + at(3, 9, plain, "q");
    EXPECT_EQ(render_menu_overlay(reference_menu()), expected);
}

TEST(OverlayMenu, ReferenceMenuOnScreen) {
    const std::string bytes = render_menu_overlay(reference_menu());
    using V = std::vector<std::string>;
    EXPECT_EQ(rows_of(bytes, 12, 5), (V{"┌─Menu    ─┐", "│ New    n │", "├──────────┤", "│ Quit   q │",
                                        "└──────────┘"}));
    const DrawnScreen screen(bytes, 12, 5);
    // Column 5 is a blank after New, so this shows that the reverse style covers the row and not
    // just the letters.
    EXPECT_EQ(screen.cell(5, 1).attributes, core::attr::reverse) << "the selected row";
    EXPECT_EQ(screen.cell(5, 3).attributes, 0u);
    EXPECT_EQ(screen.cell(0, 2).fg, core::colour::blue) << "separators are in the border style";
    EXPECT_EQ(screen.cursor_x(), 0u) << "the cursor is restored";
}

TEST(OverlayMenu, WithoutLinesAndCutOff) {
    MenuRenderSpec spec = reference_menu();
    spec.box_lines = core::BoxLines::None;
    spec.border_style = core::Style{};
    spec.border_style.bg = core::colour::green;
    // Eight columns from column 1 and two rows: the label starts at column 2, the key sits at 7,
    // and Quit has no row left.
    spec.rect = OverlayRect{1, 0, 8, 2};
    spec.items[2].label = "#[fg=red]Quit";
    const std::string bytes = render_menu_overlay(spec);
    const DrawnScreen screen(bytes, 10, 3);
    // No box: the items use the whole rectangle, and the third item is
    // below it.
    EXPECT_EQ(screen.row(0), "  New  n  ");
    EXPECT_EQ(screen.row(1), "          ");
    EXPECT_EQ(screen.cell(1, 1).bg, core::colour::green) << "a separator is a blank row in the border style";
    EXPECT_EQ(screen.cell(8, 1).bg, core::colour::green);
    EXPECT_EQ(screen.cell(9, 1).bg, core::colour::default_colour);
    EXPECT_EQ(screen.row(2), "          ");

    // A third row brings Quit into view, and its Q lies at column 1 because the rectangle now
    // starts at 0.
    spec.rect = OverlayRect{0, 0, 8, 3};
    EXPECT_EQ(DrawnScreen(render_menu_overlay(spec), 10, 3).cell(1, 2).fg, core::colour::red)
        << "directives in labels take effect";
}

PopupRenderSpec reference_popup() {
    PopupRenderSpec spec;
    spec.title = "T";
    // The \x01 is to appear as a blank, and the third line does not fit in the two rows between
    // the box lines.
    spec.lines = {"hi", "#[fg=red]x\x01y", "not shown"};
    spec.rect = OverlayRect{2, 1, 10, 4};
    spec.box_lines = core::BoxLines::Rounded;
    return spec;
}

TEST(OverlayPopup, ReferencePopupBytes) {
    const std::string plain = "\x1b[0m";
    std::string expected;
    // Popups are built up like menus: background, box, title, content.
    for (std::uint32_t row = 1; row < 5; ++row) expected += at(row, 2, plain, std::string(10, ' '));
    expected += at(1, 2, plain, "╭────────╮") + at(4, 2, plain, "╰────────╯");
    for (std::uint32_t row = 2; row < 4; ++row) expected += at(row, 2, plain, "│") + at(row, 11, plain, "│");
    // The centred title: blank, title and blank cells differ in alignment.
    expected += "\x1b" "7\x1b[0m\x1b[2;5H\x1b[0m   \x1b[0m\x1b[0mT\x1b[0m\x1b[0m  \x1b[0m\x1b" "8";
    // Both lines are padded to the eight columns inside the box. On the second the red run ends
    // with y, so its five blanks form a run in the base style.
    expected += at(2, 3, plain, "hi      ");
    expected += "\x1b" "7\x1b[0m\x1b[4;4H\x1b[31mx y\x1b[0m\x1b[0m     \x1b[0m\x1b" "8";
    EXPECT_EQ(render_popup_overlay(reference_popup()), expected);
}

TEST(OverlayPopup, ReferencePopupOnScreen) {
    using V = std::vector<std::string>;
    EXPECT_EQ(rows_of(render_popup_overlay(reference_popup()), 14, 6),
              (V{"", "  ╭─   T  ─╮", "  │hi      │", "  │x y     │", "  ╰────────╯", ""}));
    PopupRenderSpec none = reference_popup();
    // All four rows now belong to the content, so the line cut off before appears and the fourth
    // row is blank.
    none.box_lines = core::BoxLines::None;
    EXPECT_EQ(rows_of(render_popup_overlay(none), 14, 6),
              (V{"", "  hi", "  x y", "  not shown", "", ""}))
        << "without lines the content takes the whole rectangle and no title is drawn";
}

}  // namespace
}  // namespace zenk::render::overlay

/*
 * Checks the bytes that draw panes, their cursors, the copy-mode position and messages on a
 * client. A session supplies the pane rectangles and options while a separately fed terminal
 * supplies the contents, and the two meet only in the render call, so a test can make their sizes
 * disagree. Results are compared in one of two ways: as exact escape sequences where order and
 * positions matter, or replayed into a `DrawnScreen` whose rows and cells are then read.
 */
#include <gtest/gtest.h>

#include "render_test_support.hpp"
#include "zenk/core/screen/screen.hpp"
#include "zenk/render/renderer/pane_screen.hpp"

namespace zenk::render {
namespace {

using testing::DrawnScreen;
using testing::PaneRect;
using testing::server_scope;
using testing::session_with_panes;
using testing::set_option;

// The size given here is the emulator's own and need not match the pane drawn from it. Lines in
// `bytes` need "\r\n", since a bare line feed would leave the column where it was.
core::TerminalScreen pane_terminal_fed(std::uint16_t cols, std::uint16_t rows, std::string_view bytes) {
    core::TerminalScreen t(cols, rows, 100);
    t.feed(bytes);
    return t;
}

// With the status line off, every client row belongs to the panes. The option is set in the scope
// of session "s", so it has no effect on a session of another name.
core::options::OptionStore status_off() {
    core::options::OptionStore options;
    set_option(options, testing::session_scope("s"), "status", "off");
    return options;
}

TEST(PaneScreens, ZoomedWindowClearsAndDrawsOnlyTheActivePane) {
    // Three panes, each six columns wide, with columns 6 and 13 left between them for borders; the
    // last argument makes pane 1 the active one.
    core::Session s = session_with_panes(20, 6, {{0, 0, 6, 6}, {7, 0, 6, 6}, {14, 0, 6, 6}}, 1);
    s.window_mut().zoomed = true;
    const auto options = status_off();
    PlainFormatExpander expander(0);
    const std::string body = render_with_attached_count_prompt_and_pane_title(s, options, 1, std::nullopt,
                                                                              std::nullopt, expander);
    // Reset, home, clear: the zoomed window starts from a blank client and no border follows. The
    // clear must be sent before any pane's rows, or it would wipe them.
    EXPECT_EQ(body, "\x1b[0m\x1b[H\x1b[2J");
    auto t = pane_terminal_fed(6, 6, "abc");
    const auto& panes = s.window().panes;
    EXPECT_EQ(render_pane_screen(s, options, panes[0], t.screen()), "");
    EXPECT_NE(render_pane_screen(s, options, panes[1], t.screen()), "");
    EXPECT_EQ(render_pane_cursor(s, options, panes[2], t.screen()), "");
}

TEST(PaneScreens, OnePaneHasNoBorders) {
    core::Session s = session_with_panes(10, 4, {{0, 0, 10, 4}});
    PlainFormatExpander expander(0);
    EXPECT_EQ(render_with_attached_count_prompt_and_pane_title(s, status_off(), 1, std::nullopt, std::nullopt,
                                                               expander),
              "");
}

TEST(PaneScreens, RowsAreClippedToThePaneArea) {
    // Status at the bottom leaves rows 0..4 to panes.
    core::Session s = session_with_panes(10, 6, {{0, 0, 4, 9}, {5, 5, 4, 2}});
    core::options::OptionStore options;
    // Six lines in a nine-row screen: "f" and the cursor end up on row 5, just past the last row a
    // pane may use here.
    auto t = pane_terminal_fed(4, 9, "a\r\nb\r\nc\r\nd\r\ne\r\nf");
    const auto& panes = s.window().panes;
    EXPECT_EQ(render_pane_screen(s, options, panes[1], t.screen()), "") << "top row below the pane area";
    const std::string bytes = render_pane_screen(s, options, panes[0], t.screen());
    // Each visible row is addressed on its own, counted from 1, and padded to the pane's four
    // columns so that old text is overwritten. The cursor is saved before and restored after.
    // "\x1b" stands apart from "7" because a hex escape would take the digit in.
    EXPECT_EQ(bytes,
              "\x1b" "7\x1b[0m\x1b[1;1Ha   \x1b[2;1Hb   \x1b[3;1Hc   \x1b[4;1Hd   \x1b[5;1He   \x1b[0m\x1b" "8");
    // The cursor (row 5 of the pane) lands on the last visible row.
    EXPECT_EQ(render_pane_cursor(s, options, panes[0], t.screen()), "\x1b[5;2H");
}

TEST(PaneScreens, StatusAtTheTopMovesPanesDown) {
    // The pane starts at column 2, row 0. The status line on top adds one row, so its first cell
    // is sent as row 2, column 3.
    core::Session s = session_with_panes(10, 4, {{2, 0, 3, 3}});
    core::options::OptionStore options;
    set_option(options, testing::session_scope("s"), "status-position", "top");
    auto t = pane_terminal_fed(3, 3, "xy\x1b[9;9H");
    EXPECT_EQ(render_pane_screen(s, options, s.window().panes[0], t.screen()),
              "\x1b" "7\x1b[0m\x1b[2;3Hxy \x1b[3;3H   \x1b[4;3H   \x1b[0m\x1b" "8");
    // Cursor right of and below the pane: clamped into it.
    EXPECT_EQ(render_pane_cursor(s, options, s.window().panes[0], t.screen()), "\x1b[4;5H");
}

// Rows are cut to the pane by the widths the emulator gave their cells: a
// character joined from several code points (an emoji sequence, a Hangul
// syllable from its jamo) takes the columns of its cell, so nothing after
// it is cut off, and the styles the row sets carry into the next row.
TEST(PaneScreens, RowsAreCutByTheirCellsWidths) {
    // In the joined cases the first character fills columns 0 and 1, "abcdef" fills 2 to 7, and
    // "gh" wraps to the second row. Counting code points instead of cell widths would cut that
    // first row short. In the second case the wide character needs columns 2 and 3 of a
    // three-column pane, so column 2 is left blank.
    const struct {
        const char* why;
        std::uint16_t screen_width;
        std::uint16_t pane_width;
        std::string_view output;
        std::vector<std::string> rows;
    } cases[] = {
        {"a wider screen is cut to the pane", 6, 4, "abcdef", {"abcd", "    "}},
        {"a wide character that does not fit ends the row", 4, 3, "ab\xe4\xb8\xad", {"ab ", "   "}},
        {"an emoji sequence takes its cell's two columns", 8, 8,
         "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\x1b[1;38;5;11mabcdefgh",
         {"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9" "abcdef", "gh      "}},
        {"a syllable joined from jamo takes two columns", 8, 8,
         "\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab\x1b[1;38;5;11mabcdefgh",
         {"\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab" "abcdef", "gh      "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        core::Session s = session_with_panes(20, 2, {{0, 0, c.pane_width, 2}});
        // The pane takes both rows of the client; a status line would cover the second one.
        const auto options = status_off();
        auto t = pane_terminal_fed(c.screen_width, 2, c.output);
        const DrawnScreen drawn(render_pane_screen(s, options, s.window().panes[0], t.screen()), 20, 2);
        for (std::uint32_t y = 0; y < c.rows.size(); ++y) {
            // The client is 20 columns wide, so only the start of the row is compared. The length
            // is in bytes, as both strings are UTF-8.
            EXPECT_EQ(drawn.row(y).substr(0, c.rows[y].size()), c.rows[y]) << "row " << y;
        }
        // A screen width of 8 picks out the two joined-character cases, the ones that set a style.
        if (c.screen_width == 8) {
            // The styled letters after the joined character, on both rows.
            for (const auto& [x, y] : {std::pair{7u, 0u}, std::pair{0u, 1u}, std::pair{1u, 1u}}) {
                // The cells are "f" at the end of the first row, then "g" and "h" on the second.
                // The style was set once, on the first row, so the last two hold only if it is
                // carried over.
                EXPECT_EQ(drawn.cell(x, y).fg, core::colour::palette(11)) << x << "," << y;
                EXPECT_EQ(drawn.cell(x, y).attributes & core::attr::bright, core::attr::bright) << x << "," << y;
            }
        }
    }
}

TEST(PaneScreens, WindowActiveStyleColoursOnlyTheActivePane) {
    core::Session s = session_with_panes(9, 2, {{0, 0, 4, 2}, {5, 0, 4, 2}}, 1);
    auto options = status_off();
    set_option(options, testing::window_scope("s", 0), "window-style", "default");
    set_option(options, testing::window_scope("s", 0), "window-active-style", "bg=blue");
    // Only "b" has a background of its own (41, colour 1); the other three letters leave theirs at
    // the default for the window style to fill.
    auto t = pane_terminal_fed(4, 2, "a\x1b[41mb\x1b[0mcd");
    const auto& panes = s.window().panes;
    std::string bytes = render_pane_screen(s, options, panes[0], t.screen());
    // The two outputs can be joined because each one positions its own rows and restores the
    // cursor at its end.
    bytes += render_pane_screen(s, options, panes[1], t.screen());
    DrawnScreen drawn(bytes, 9, 2);
    EXPECT_EQ(drawn.row(0), "abcd abcd");
    EXPECT_EQ(drawn.cell(0, 0).bg, core::colour::default_colour);
    // The active pane begins at client column 5, so columns 5, 6 and 7 are its "a", "b" and "c".
    // Blue is 4.
    EXPECT_EQ(drawn.cell(5, 0).bg, 4);
    EXPECT_EQ(drawn.cell(6, 0).bg, 1) << "a cell with its own background keeps it";
    EXPECT_EQ(drawn.cell(7, 0).bg, 4);
    // The pane's own screen is left alone.
    EXPECT_EQ(t.screen().grid().cell(0, 0).bg, core::colour::default_colour);
}

TEST(PaneScreens, CopyModePositionIndicator) {
    core::Session s = session_with_panes(20, 5, {{0, 0, 12, 4}});
    core::options::OptionStore options;
    PlainFormatExpander expander(0);
    CopyModePositionValues values;
    values.scroll_position = 3;
    values.history_size = 120;
    const core::Pane& pane = s.window().panes[0];
    set_option(options, testing::window_scope("s", 0), "copy-mode-position-format", "[#{scroll_position}/#{history_size}]");
    const std::string bytes = render_copy_mode_position(s, options, 0, pane, values, expander);
    DrawnScreen drawn(bytes, 20, 5);
    // The indicator sits at the right end of the pane's top row, not of the client's: seven
    // columns in a pane of twelve leave five blanks before it.
    EXPECT_EQ(drawn.row(0), "     [3/120]        ");
    set_option(options, testing::window_scope("s", 0), "copy-mode-position-format", "");
    EXPECT_EQ(render_copy_mode_position(s, options, 0, pane, values, expander), "");
}

// A message takes the status row, or without one the client's last row.
TEST(PaneScreens, MessageLineTakesTheStatusRowOrTheLastRow) {
    core::Session s = session_with_panes(10, 3, {{0, 0, 10, 2}});
    PlainFormatExpander expander(0);
    core::options::OptionStore options;
    DrawnScreen drawn(render_status_message(s, options, "hello", expander), 10, 3);
    EXPECT_EQ(drawn.row(2).substr(0, 5), "hello");
    // This pane covers all three rows, so with the status line off the message is drawn over the
    // pane's last row and the row above stays untouched.
    core::Session whole = session_with_panes(10, 3, {{0, 0, 10, 3}});
    DrawnScreen over(render_status_message(whole, status_off(), "hello", expander), 10, 3);
    EXPECT_EQ(over.row(2).substr(0, 5), "hello");
    EXPECT_EQ(over.row(1), std::string(10, ' '));
}

}  // namespace
}  // namespace zenk::render

#include <gtest/gtest.h>

#include "render_test_support.hpp"
#include "zenk/core/screen/screen.hpp"
#include "zenk/core/utf8/utf8_config.hpp"
#include "zenk/render/renderer/pane_screen.hpp"

namespace zenk::render {
namespace {

using testing::DrawnScreen;
using testing::PaneRect;
using testing::server_scope;
using testing::session_with_panes;
using testing::set_option;

core::TerminalScreen pane_terminal_fed(std::uint16_t cols, std::uint16_t rows, std::string_view bytes) {
    core::TerminalScreen t(cols, rows, 100);
    t.feed(bytes);
    return t;
}

core::options::OptionStore status_off() {
    core::options::OptionStore options;
    set_option(options, testing::session_scope("s"), "status", "off");
    return options;
}

TEST(PaneScreens, ZoomedWindowClearsAndDrawsOnlyTheActivePane) {
    core::Session s = session_with_panes(20, 6, {{0, 0, 6, 6}, {7, 0, 6, 6}, {14, 0, 6, 6}}, 1);
    s.window_mut().zoomed = true;
    const auto options = status_off();
    PlainFormatExpander expander(0);
    const std::string body = render_with_attached_count_prompt_and_pane_title(s, options, 1, std::nullopt,
                                                                              std::nullopt, expander);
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
    auto t = pane_terminal_fed(4, 9, "a\r\nb\r\nc\r\nd\r\ne\r\nf");
    const auto& panes = s.window().panes;
    EXPECT_EQ(render_pane_screen(s, options, panes[1], t.screen()), "") << "top row below the pane area";
    const std::string bytes = render_pane_screen(s, options, panes[0], t.screen());
    EXPECT_EQ(bytes,
              "\x1b" "7\x1b[0m\x1b[1;1Ha   \x1b[2;1Hb   \x1b[3;1Hc   \x1b[4;1Hd   \x1b[5;1He   \x1b[0m\x1b" "8");
    // The cursor (row 5 of the pane) lands on the last visible row.
    EXPECT_EQ(render_pane_cursor(s, options, panes[0], t.screen()), "\x1b[5;2H");
}

TEST(PaneScreens, StatusAtTheTopMovesPanesDown) {
    core::Session s = session_with_panes(10, 4, {{2, 0, 3, 3}});
    core::options::OptionStore options;
    set_option(options, testing::session_scope("s"), "status-position", "top");
    auto t = pane_terminal_fed(3, 3, "xy\x1b[9;9H");
    EXPECT_EQ(render_pane_screen(s, options, s.window().panes[0], t.screen()),
              "\x1b" "7\x1b[0m\x1b[2;3Hxy \x1b[3;3H   \x1b[4;3H   \x1b[0m\x1b" "8");
    // Cursor right of and below the pane: clamped into it.
    EXPECT_EQ(render_pane_cursor(s, options, s.window().panes[0], t.screen()), "\x1b[4;5H");
}

TEST(PaneScreens, LineTruncationKeepsSequencesAndDropsAWideCharacterThatDoesNotFit) {
    const core::Utf8Config utf8;
    struct Case {
        std::string_view line;
        std::size_t width;
        std::string_view expected;
    };
    const Case cases[] = {
        {"abcdef", 0, ""},
        {"abcdef", 4, "abcd"},
        {"\x1b[31mab\x1b[0mcd", 3, "\x1b[31mab\x1b[0mc"},
        {"ab\xe4\xb8\xad", 3, "ab"},                                // wide character in the last column
        {"ab\xe4\xb8\xad\x1b[0m", 3, "ab"},                         // nothing after it either
        {"a\x1b]8;;http://x\x07" "b\x1b]8;;\x1b\\c", 2, "a\x1b]8;;http://x\x07" "b\x1b]8;;\x1b\\"},
        {"ae\xcc\x81x", 2, "ae\xcc\x81"},                           // combining mark takes no column
        {"ab\x1b[3", 5, "ab\x1b[3"},                                // unterminated sequence to the end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(truncate_rendered_pane_line(c.line, c.width, utf8), c.expected) << c.line << " @" << c.width;
    }
}

TEST(PaneScreens, WindowActiveStyleColoursOnlyTheActivePane) {
    core::Session s = session_with_panes(9, 2, {{0, 0, 4, 2}, {5, 0, 4, 2}}, 1);
    auto options = status_off();
    set_option(options, testing::window_scope("s", 0), "window-style", "default");
    set_option(options, testing::window_scope("s", 0), "window-active-style", "bg=blue");
    auto t = pane_terminal_fed(4, 2, "a\x1b[41mb\x1b[0mcd");
    const auto& panes = s.window().panes;
    std::string bytes = render_pane_screen(s, options, panes[0], t.screen());
    bytes += render_pane_screen(s, options, panes[1], t.screen());
    DrawnScreen drawn(bytes, 9, 2);
    EXPECT_EQ(drawn.row(0), "abcd abcd");
    EXPECT_EQ(drawn.cell(0, 0).bg, core::colour::default_colour);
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
    EXPECT_EQ(drawn.row(0), "     [3/120]        ");
    set_option(options, testing::window_scope("s", 0), "copy-mode-position-format", "");
    EXPECT_EQ(render_copy_mode_position(s, options, 0, pane, values, expander), "");
}

TEST(PaneScreens, MessageLineNeedsAStatusRow) {
    core::Session s = session_with_panes(10, 3, {{0, 0, 10, 2}});
    PlainFormatExpander expander(0);
    core::options::OptionStore options;
    DrawnScreen drawn(render_status_message(s, options, "hello", expander), 10, 3);
    EXPECT_EQ(drawn.row(2).substr(0, 5), "hello");
    EXPECT_EQ(render_status_message(s, status_off(), "hello", expander), "");
}

}  // namespace
}  // namespace zenk::render

/*
 * Checks the screen's editing operations: cursor movement, scroll regions, erasing, tabs, titles,
 * links, resizing and line deletion. Cases either call Screen directly or go through fed, which
 * runs bytes through a temporary TerminalScreen and hands back its Screen; row then reads one
 * visible line as text. Direct calls count rows and columns from 0, whereas the escape sequences
 * count from 1. Lines given to the grid are absolute, with the history first, so a visible row is
 * offset by the history size.
 */
#include "zenk/core/screen/screen.hpp"

#include <gtest/gtest.h>

#include <string>

#include "zenk/core/input/terminal_screen.hpp"
#include "zenk/core/utf8/text_cell.hpp"

namespace zenk::core {
namespace {

constexpr Colour kDefault = colour::default_colour;

std::string row(const Screen& s, std::uint32_t y) { return s.grid().render_text(s.grid().history_size() + y); }

// A screen fed through the parser; most cases read best as input bytes.
Screen fed(std::string_view bytes, std::uint16_t cols = 80, std::uint16_t rows = 24, std::uint64_t history = 100) {
    TerminalScreen t(cols, rows, history);
    t.feed(bytes);
    // The screen belongs to the local terminal and is returned through a reference, so it has to
    // be moved out explicitly: Screen cannot be copied implicitly.
    return std::move(t.screen());
}

TEST(ScreenOps, NewScreen) {
    Screen s(80, 24, 10);
    EXPECT_EQ(s.mode(), 0x11u);
    EXPECT_EQ(s.scroll_region_bottom(), 23u);
    std::vector<std::uint32_t> stops;
    // Stops fall on every eighth column, but column 0 is not one of them.
    for (std::uint32_t x = 0; x < 80; ++x)
        if (s.tab_stops()[x]) stops.push_back(x);
    EXPECT_EQ(stops, (std::vector<std::uint32_t>{8, 16, 24, 32, 40, 48, 56, 64, 72}));
    // A size of zero is raised to one, so there is always a cell for the cursor.
    Screen tiny(0, 0, 0);
    EXPECT_EQ(tiny.screen_size_x(), 1u);
    EXPECT_EQ(tiny.screen_size_y(), 1u);
}

TEST(ScreenOps, CursorMovement) {
    Screen s(80, 24, 0);
    s.set_scroll_region(1, 10);
    s.cursor_move(0, 2, false);
    s.cursor_up(5);
    EXPECT_EQ(s.cursor_y(), 0u) << "cursor_up does not stop at the region";
    s.cursor_move(7, 3, true);
    // kKeep leaves that coordinate alone, so the column stays at 7 while the row changes.
    s.cursor_move(ScreenWriter::kKeep, 4, true);
    EXPECT_EQ(s.cursor_x(), 7u);
    // Setting the region also homes the cursor, so the moves that follow start from the top left.
    s.set_scroll_region(5, 10);
    s.mode_set(mode::kOrigin);
    // The last argument asks for the row to be taken under origin mode. Row 20 lies past the
    // region 5 to 10 and is held at 10.
    s.cursor_move(0, 20, true);
    EXPECT_EQ(s.cursor_y(), 10u) << "origin mode limits to the region";
    s.cursor_down(100);
    EXPECT_EQ(s.cursor_y(), 10u) << "and so does moving down in origin mode";
    s.mode_clear(mode::kOrigin);
    s.cursor_down(100);
    EXPECT_EQ(s.cursor_y(), 23u);
    // Without origin mode the limits are the screen's own edges, 79 and 23.
    s.cursor_move(500, 500, false);
    EXPECT_EQ(s.cursor_x(), 79u);
    EXPECT_EQ(s.cursor_y(), 23u);
}

TEST(ScreenOps, CursorMovesByColumnsOverWideCharacters) {
    // Line editors count columns: one backspace or cursor step per column.
    const struct {
        const char* input;
        const char* row0;
        // The expected cursor column, where a wide character counts as two. In the last case the X
        // goes to column 9, the redrawn tail ends at column 16, and six backspaces return to 10.
        // In the first, two backspaces from column 4 reach column 2, where X replaces both halves
        // of the character.
        std::uint32_t x;
        const char* why;
    } cases[] = {
        {"ab\xE6\xBC\xA2\b\bX", "abX", 3, "two backspaces back over a wide character"},
        {"ab\xE6\xBC\xA2\x1b[D", "ab\xE6\xBC\xA2", 3, "cursor left onto its right half"},
        {"ab\xE6\xBC\xA2\x1b[3D\x1b[C", "ab\xE6\xBC\xA2", 2, "cursor right onto its left half"},
        {"\xE6\xBC\xA2\xE5\xAD\x97" "ab\x1b[1G\x1b[C\x1b[C\x1b[C", "\xE6\xBC\xA2\xE5\xAD\x97" "ab", 3,
         "cursor right by single columns"},
        // Editing "echo ab漢字cd" four characters (six columns) back, then
        // typing X: the line editor redraws the rest of the line.
        {"$ echo ab\xE6\xBC\xA2\xE5\xAD\x97" "cd\b\b\b\b\b\bX\xE6\xBC\xA2\xE5\xAD\x97" "cd\b\b\b\b\b\b",
         "$ echo abX\xE6\xBC\xA2\xE5\xAD\x97" "cd", 10, "a line editor's insertion"},
    };
    for (const auto& c : cases) {
        const Screen s = fed(c.input);
        EXPECT_EQ(row(s, 0), c.row0) << c.why;
        EXPECT_EQ(s.cursor_x(), c.x) << c.why;
    }
}

TEST(ScreenOps, OriginModeKeepsTheCursorInTheRegion) {
    // "\x1b[2;3r" makes rows 1 and 2 the region, and under origin mode positions count from its
    // top, so "\x1b[1;1H" is row 1. In the delete-line case row 1 loses "2", "3" moves up into it,
    // a blank row fills the region's bottom, and "4" below stays put.
    const struct {
        const char* input;
        std::vector<std::string> rows;
        const char* why;
    } cases[] = {
        {"\x1b[?6h\x1b[2;3rX", {"", "X", "", ""}, "setting the region homes to its top-left"},
        {"\x1b[?6h\x1b[2;3r\x1b[1;1H\x1b[5BX", {"", "", "X", ""}, "cursor down stops at the region's bottom"},
        {"\x1b[?6h\x1b[2;3r\x1b[2;1H\x1b[5AX", {"", "X", "", ""}, "cursor up stops at its top"},
        {"1\r\n2\r\n3\r\n4\x1b[?6h\x1b[2;3r\x1b[M", {"1", "3", "", "4"}, "delete-line at home acts on the region"},
        {"\x1b[2;3r\x1b[3H\x1b[5AX", {"X", "", "", ""}, "without origin mode the region does not stop it"},
    };
    for (const auto& c : cases) {
        const Screen s = fed(c.input, 10, 4);
        for (std::uint32_t y = 0; y < 4; ++y) EXPECT_EQ(row(s, y), c.rows[y]) << c.why << ", row " << y;
    }
}

TEST(ScreenOps, ScrollRegion) {
    Screen s(80, 24, 0);
    s.cursor_move(5, 5, false);
    // A refused region changes nothing, so the cursor stays where it was. An accepted one homes
    // it, and a bottom past the screen is cut to the last row.
    s.set_scroll_region(3, 3);
    EXPECT_EQ(s.scroll_region_top(), 0u) << "a single line is refused";
    EXPECT_EQ(s.cursor_x(), 5u);
    s.set_scroll_region(3, 100);
    EXPECT_EQ(s.scroll_region_top(), 3u);
    EXPECT_EQ(s.scroll_region_bottom(), 23u);
    EXPECT_EQ(s.cursor_x(), 0u);
    EXPECT_EQ(s.cursor_y(), 0u);
}

TEST(ScreenOps, LinefeedBelowRegionStops) {
    // The region covers rows 0 to 9 and the cursor is below it on the last row, so the line feed
    // can neither scroll nor move down.
    Screen s = fed("\x1b[1;10r\x1b[24Hlast\n");
    EXPECT_EQ(s.cursor_y(), 23u);
    EXPECT_EQ(row(s, 23), "last");
}

TEST(ScreenOps, ScrollingIntoHistoryOnlyFromTheTop) {
    // Three line feeds at the region's bottom scroll it three times, and as the region starts at
    // row 0 each line leaving it goes to the history.
    Screen top = fed("one\r\ntwo\x1b[1;3r\x1b[3H\n\n\n", 80, 5, 10);
    EXPECT_EQ(top.grid().history_size(), 3u);
    EXPECT_EQ(top.grid().render_text(0), "one");
    // Here the region starts at row 1, so the line scrolled out, "two", is discarded instead of
    // saved.
    Screen inner = fed("one\r\ntwo\x1b[2;3r\x1b[3H\n\n\n", 80, 5, 10);
    EXPECT_EQ(inner.grid().history_size(), 0u);
    EXPECT_EQ(row(inner, 0), "one");
    EXPECT_EQ(row(inner, 1), "");
}

TEST(ScreenOps, BackspaceAfterWrap) {
    // The b wraps onto row 1 and leaves the cursor at column 1. The first backspace goes to column
    // 0, and the second crosses back to the end of row 0 because the line was wrapped.
    Screen wrapped = fed(std::string(80, 'a') + "b\b\b");
    EXPECT_EQ(wrapped.cursor_y(), 0u);
    EXPECT_EQ(wrapped.cursor_x(), 79u);
    // After a real line break the rows are separate lines, so the second backspace stays at column
    // 0.
    Screen explicit_newline = fed(std::string(79, 'a') + "\r\nb\b\b");
    EXPECT_EQ(explicit_newline.cursor_y(), 1u);
    EXPECT_EQ(explicit_newline.cursor_x(), 0u);
}

TEST(ScreenOps, InsertDeleteAndErase) {
    // "\x1b[3G" puts the cursor at column 2, on the "c". Deleting two characters there removes
    // "cd" and closes the gap, while erasing two leaves blanks in their place.
    const struct {
        const char* input;
        const char* row0;
        const char* why;
    } cases[] = {
        {"abcdef\x1b[3G\x1b[2@", "ab  cdef", "ICH"},
        {"abcdef\x1b[3G\x1b[2P", "abef", "DCH"},
        {"abcdef\x1b[3G\x1b[2X", "ab  ef", "ECH"},
        {"abcdef\x1b[3G\x1b[K", "ab", "EL 0"},
        {"abcdef\x1b[3G\x1b[1K", "   def", "EL 1 includes the cursor column"},
        {"abcdef\x1b[2K", "", "EL 2"},
        {"abcdef\x1b[3G\x1b[1J", "   def", "ED 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(row(fed(c.input), 0), c.row0) << c.why;

    // The cursor is at column 78 of 80, so there is room for two of the three blanks, and "xy" is
    // pushed off the right edge.
    Screen s = fed(std::string(78, '.') + "xy\x1b[79G\x1b[3@");
    EXPECT_EQ(row(s, 0), std::string(78, '.')) << "ICH at column 78 inserts only 2 blanks";
}

TEST(ScreenOps, InsertAndDeleteLines) {
    // The inserted row pushes the rest down, and "4" falls off the bottom of the four-row screen.
    Screen s = fed("1\r\n2\r\n3\r\n4\x1b[2H\x1b[L", 10, 4);
    EXPECT_EQ(row(s, 1), "");
    EXPECT_EQ(row(s, 2), "2");
    EXPECT_EQ(row(s, 3), "3");
    // Deleting two lines from row 1 removes "2" and "3", brings "4" up and fills the bottom with
    // blank rows.
    s = fed("1\r\n2\r\n3\r\n4\x1b[2H\x1b[2M", 10, 4);
    EXPECT_EQ(row(s, 1), "4");
    EXPECT_EQ(row(s, 2), "");
}

TEST(ScreenOps, Tabs) {
    Screen s(80, 24, 0);
    s.tab();
    EXPECT_EQ(s.cursor_x(), 8u);
    // The last stop is at column 72, so a tab from 75 goes to the edge. Two steps back from 79
    // then reach 72 and 64.
    s.cursor_move(75, 0, false);
    s.tab();
    EXPECT_EQ(s.cursor_x(), 79u) << "no stop left: the last column";
    s.cursor_backward_tab(2);
    EXPECT_EQ(s.cursor_x(), 64u);
    // With no stops left, a backward tab runs to column 0.
    s.clear_all_tab_stops();
    s.cursor_backward_tab(1);
    EXPECT_EQ(s.cursor_x(), 0u);
}

TEST(ScreenOps, FullResetKeepsNewlineModeAndHistory) {
    Screen s = fed("a\r\nb\r\nc\x1b]0;t\a\x1b[22;0t\x1b[?1h", 10, 2);
    // Newline mode is set by hand to show that it survives the reset, whereas the cursor key mode
    // set by "\x1b[?1h" does not.
    s.mode_set(mode::kNewline);
    s.full_reset();
    EXPECT_EQ(s.mode(), 0x11u | mode::kNewline);
    // The history still holds just "a": the visible rows are cleared without being pushed into it.
    EXPECT_EQ(s.grid().history_size(), 1u);
    EXPECT_TRUE(s.title_stack().empty());
    EXPECT_EQ(s.title(), "t");
    EXPECT_EQ(row(s, 0), "");
}

TEST(ScreenOps, AlignmentTest) {
    // The region is set beforehand to show that the test pattern ignores it, filling all three
    // rows, and resets it to the full screen.
    Screen s = fed("\x1b[2;3r\x1b#8", 4, 3);
    EXPECT_EQ(row(s, 0), "EEEE");
    EXPECT_EQ(row(s, 2), "EEEE");
    EXPECT_EQ(s.scroll_region_top(), 0u);
    EXPECT_EQ(s.scroll_region_bottom(), 2u);
}

TEST(ScreenOps, TitleStackIsBounded) {
    Screen s(10, 2, 0);
    // Pushes "0" to "49". With "40" left at the front, the stack holds the last ten, "40" to "49".
    for (int i = 0; i < 50; ++i) {
        s.set_title(std::to_string(i));
        s.push_title();
    }
    EXPECT_EQ(s.title_stack().size(), Screen::kTitleStackLimit);
    EXPECT_EQ(s.title_stack().front(), "40") << "the oldest entries are dropped";
    s.pop_title();
    EXPECT_EQ(s.title(), "49");

    Screen big(10, 2, 0);
    // One such title fits in the byte budget but two do not, so the second push drops the first
    // entry.
    big.set_title(std::string(Screen::kTitleStackBytes / 2 + 1, 'x'));
    big.push_title();
    big.push_title();
    EXPECT_EQ(big.title_stack().size(), 1u) << "the byte budget holds too";
    // One entry answers the first pop; the further pops find the stack empty and leave the title
    // as it is.
    for (int i = 0; i < 10; ++i) big.pop_title();
    EXPECT_EQ(big.title().size(), Screen::kTitleStackBytes / 2 + 1);
}

TEST(ScreenOps, Hyperlinks) {
    Screen s(20, 2, 0);
    // Identity comes from the id and the URI together. The extra x=1 parameter plays no part, so
    // the next call finds the same link.
    s.osc_hyperlink("id=a:x=1;http://e", false);
    const std::uint32_t first = s.current_hyperlink_id();
    EXPECT_NE(first, 0u);
    s.osc_hyperlink("id=a;http://e", false);
    EXPECT_EQ(s.current_hyperlink_id(), first) << "same id and URI: same link";
    // An empty URI closes the link, and the number 0 stands for no link.
    s.osc_hyperlink(";", false);
    EXPECT_EQ(s.current_hyperlink_id(), 0u);
    s.osc_hyperlink(";http://e", false);
    EXPECT_NE(s.current_hyperlink_id(), first) << "no id: a new link";
    EXPECT_EQ(s.hyperlink_uri(first), "http://e");
}

TEST(ScreenOps, Resize) {
    // Exactly 80 characters fill the row, so the wrap is held back until another character
    // arrives.
    Screen s = fed(std::string(80, 'a'), 80, 24);
    EXPECT_TRUE(s.pending_wrap());
    s.resize(100, 24);
    EXPECT_FALSE(s.pending_wrap()) << "the cursor is no longer at the end";
    s.resize(40, 10);
    // The reflowed line takes two rows; with the blank rows below it the
    // first of them no longer fits and goes to the history.
    ASSERT_EQ(s.grid().history_size(), 1u);
    EXPECT_EQ(s.grid().render_text(0), std::string(40, 'a'));
    EXPECT_EQ(row(s, 0), std::string(40, 'a'));
    EXPECT_EQ(s.scroll_region_bottom(), 9u);
    // Column 79 of the unwrapped line is column 39 of its second 40-column piece.
    EXPECT_EQ(s.cursor_x(), 39u);
}

TEST(ScreenOps, ResizeNeverLeavesALineWiderThanTheScreen) {
    // A wide character left without room on a one-column screen, then the
    // screen widened again: every captured row, trailing blanks included, is
    // exactly as wide as the screen.
    TerminalScreen t(10, 4, 100);
    // The wide character takes columns 2 and 3, so one column cannot hold it.
    t.feed("ab\xE4\xBC\xA2");
    // Takes the terminal by reference, so each call measures its current state. Trailing blanks
    // are kept because trimming them would hide a row of the wrong width.
    const auto widths = [&t] {
        std::vector<std::size_t> out;
        const Screen& s = t.screen();
        for (const std::string& line :
             capture_grid_lines_independent(s.grid(), &s.hyperlinks(), CaptureRange{},
                                            RenderOptions{RenderOptions::kKeepTrailing}))
            out.push_back(text_width(line, Utf8Config::defaults()));
        return out;
    };
    t.resize(1, 1);
    EXPECT_EQ(widths(), std::vector<std::size_t>{1});
    t.resize(56, 1);
    EXPECT_EQ(widths(), std::vector<std::size_t>{56});
}

TEST(ScreenOps, DeleteLines) {
    Screen s = fed("h1\r\nh2\r\nv1\r\nv2\r\nv3", 10, 3, 10);
    ASSERT_EQ(s.grid().history_size(), 2u);
    EXPECT_TRUE(s.delete_absolute_line(0));
    EXPECT_EQ(s.grid().render_text(0), "h2");
    EXPECT_TRUE(s.delete_absolute_line(1));  // v1
    EXPECT_EQ(row(s, 0), "v2");
    EXPECT_EQ(s.cursor_y(), 1u) << "the cursor follows its line up";
    EXPECT_FALSE(s.delete_absolute_line(4));
    EXPECT_TRUE(s.delete_visible_line(0));
    EXPECT_EQ(row(s, 0), "v3");
    EXPECT_FALSE(s.delete_visible_line(3));
}

TEST(ScreenOps, BellCount) {
    Screen s = fed("\a\a");
    // Taking the count also resets it, whereas bell_count just reads it.
    EXPECT_EQ(s.take_bell_count(), 2u);
    EXPECT_EQ(s.bell_count(), 0u);
}

}  // namespace
}  // namespace zenk::core

/*
 * Checks the clock drawn over panes: the text for each style, the escape sequences that paint it
 * large or small, and the frame that puts the pane lines back afterwards. The helpers build the
 * expected bytes from a small glyph table, independently of the renderer. Most drawing tests
 * compare these bytes exactly, so a change in write order fails even when the screen would look
 * the same. Several then replay the bytes on a DrawnScreen, which checks what becomes visible. The
 * time is passed in as a fixed value, so results do not depend on when the tests run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render_test_support.hpp"
#include "zenk/render/renderer/clock_mode.hpp"

namespace zenk::render::clock_mode {
namespace {

using testing::DrawnScreen;
using testing::PaneRect;
using testing::session_with_panes;
using testing::set_option;
using testing::session_scope;
using testing::window_scope;

// Only the time of day is set; the date fields stay zero, so expectations can rest on nothing but
// hour, minute and second.
std::tm at_time(int hour, int minute, int second = 0) {
    std::tm tm{};
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return tm;
}

// Takes zero-based positions and writes the one-based ones the terminal expects: cup(3, 12) gives
// ESC[4;13H.
std::string cup(std::uint32_t row, std::uint32_t column) {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

// ESC[49m and every row of the area blanked.
std::string cleared(std::uint32_t column, std::uint32_t row, std::uint32_t width, std::uint32_t height) {
    // The background is reset once, ahead of the rows, because the blanks take the colour current
    // when they are written.
    std::string out = "\x1b[49m";
    for (std::uint32_t i = 0; i < height; ++i) out += cup(row + i, column) + std::string(width, ' ');
    return out;
}

// The large form of `text` as five rows of '#' (filled) and '.', each
// character in six columns.
std::vector<std::string> large_picture(std::string_view text) {
    // Holds just the characters the large-clock tests draw. A test that shows another one must add
    // its glyph first, since the lookup below expects a match.
    static const std::vector<std::pair<char, std::vector<std::string>>> glyphs = {
        {'0', {"#####", "#...#", "#...#", "#...#", "#####"}}, {'1', {"....#", "....#", "....#", "....#", "....#"}},
        {'3', {"#####", "....#", "#####", "....#", "#####"}}, {'4', {"#...#", "#...#", "#####", "....#", "....#"}},
        {'5', {"#####", "#....", "#####", "....#", "#####"}}, {':', {".....", "..#..", ".....", "..#..", "....."}},
        {'P', {"#####", "#...#", "#####", "#....", "#...."}}, {'M', {"#...#", "##.##", "#.#.#", "#...#", "#...#"}},
        {' ', {".....", ".....", ".....", ".....", "....."}},
    };
    std::vector<std::string> rows(5);
    for (char c : text) {
        const auto it = std::find_if(glyphs.begin(), glyphs.end(), [&](const auto& g) { return g.first == c; });
        // The added dot is the empty sixth column after each glyph, so five characters span 30
        // columns and eight span 48.
        for (std::size_t r = 0; r < 5; ++r) rows[r] += it->second[r] + ".";
    }
    return rows;
}

// The cells of the picture in the order the clock writes them: character by
// character, then row by row.
std::string large_cells(const std::vector<std::string>& picture, std::uint32_t x0, std::uint32_t y0) {
    std::string out;
    // Each slot starts six columns after the last, and its gap column is not visited because the
    // inner loop stops at five.
    for (std::size_t slot = 0; slot * 6 < picture[0].size(); ++slot)
        for (std::size_t r = 0; r < 5; ++r)
            for (std::size_t c = 0; c < 5; ++c)
                if (picture[r][slot * 6 + c] == '#') out += cup(y0 + r, x0 + slot * 6 + c) + " ";
    return out;
}

// The picture the screen shows from (x0, y0): '#' where the cell's
// background is `colour`.
std::vector<std::string> drawn_picture(const DrawnScreen& screen, std::uint32_t x0, std::uint32_t y0,
                                       std::size_t width, core::Colour colour) {
    std::vector<std::string> rows;
    for (std::uint32_t r = 0; r < 5; ++r) {
        std::string row;
        // A filled cell is a space on a coloured background, so the row's text could not tell it
        // from an empty one.
        for (std::uint32_t c = 0; c < width; ++c) row += screen.cell(x0 + c, y0 + r).bg == colour ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

TEST(ClockText, EveryStyle) {
    struct Case {
        std::string_view style;
        std::tm now;
        std::string expected;
    };
    // The twelve-hour cases cover both turns of the day: hour 0 reads 12 AM and hour 12 reads 12
    // PM. A one-digit hour is padded with a blank, which keeps the width constant, and an unknown
    // style gives the 24-hour form.
    const std::vector<Case> cases = {
        {"24", at_time(15, 4, 9), "15:04"},
        {"24-with-seconds", at_time(15, 4, 9), "15:04:09"},
        {"12", at_time(15, 4, 9), " 3:04 PM"},
        {"12-with-seconds", at_time(15, 4, 9), " 3:04:09 PM"},
        {"12", at_time(0, 5), "12:05 AM"},
        {"12", at_time(11, 59, 59), "11:59 AM"},
        {"12", at_time(12, 0), "12:00 PM"},
        {"24", at_time(7, 30), "07:30"},
        {"something else", at_time(7, 30), "07:30"},
    };
    for (const Case& c : cases) EXPECT_EQ(clock_text(c.style, c.now), c.expected) << c.style;
}

TEST(ClockOverlay, LargeClockReference) {
    // 30 x 6 is the least a five-character clock needs for its large digits.
    const core::Session session = session_with_panes(30, 7, {{0, 0, 30, 6}});
    // With no options set, the expected clock is the 24-hour one in blue.
    const core::options::OptionStore options;
    const std::uint32_t panes[] = {0};
    const std::string bytes = render_clock_overlay(session, options, panes, at_time(15, 4));
    const std::vector<std::string> picture = large_picture("15:04");
    // The literals are split after \x1b because a hex escape takes in all hex digits that follow,
    // and would swallow the 7 or 8.
    EXPECT_EQ(bytes, "\x1b" "7\x1b[?25l" + cleared(0, 0, 30, 6) + "\x1b[44m" + large_cells(picture, 0, 1) +
                         "\x1b[0m\x1b" "8");

    const DrawnScreen screen(bytes, 30, 7);
    EXPECT_EQ(drawn_picture(screen, 0, 1, 30, core::colour::blue), picture);
    // Five digit rows in a six-row pane sit on rows 1 to 5, leaving the top one blank.
    EXPECT_EQ(screen.row(0), std::string(30, ' '));
}

TEST(ClockOverlay, TwelveHourLargeClockAtFourMinutesPastThree) {
    // Eight characters at six columns each need exactly 48.
    const core::Session session = session_with_panes(48, 7, {{0, 0, 48, 6}});
    core::options::OptionStore options;
    set_option(options, window_scope("s", 0), "clock-mode-style", "12");
    set_option(options, window_scope("s", 0), "clock-mode-colour", "colour2");
    const std::uint32_t panes[] = {0};
    const std::string bytes = render_clock_overlay(session, options, panes, at_time(15, 4));
    const DrawnScreen screen(bytes, 48, 7);
    // A blank slot, 3, :, 0, 4, a blank slot, P and M.
    EXPECT_EQ(drawn_picture(screen, 0, 1, 48, core::colour::palette(2)), large_picture(" 3:04 PM"));

    // One column less: the small clock, the text centred on the middle row.
    const core::Session narrow = session_with_panes(47, 7, {{0, 0, 47, 6}});
    const DrawnScreen small(render_clock_overlay(narrow, options, panes, at_time(15, 4)), 47, 7);
    // The text starts at 47/2 - 8/2 = 23 - 4 = 19, which leaves 20 blanks on the right.
    EXPECT_EQ(small.row(3), std::string(19, ' ') + " 3:04 PM" + std::string(20, ' '));
    // Column 19 is the blank before the hour and 20 the 3, so this cell is the colon.
    EXPECT_EQ(small.cell(21, 3).fg, core::colour::palette(2));
}

TEST(ClockOverlay, SmallClockReference) {
    // One column short of the large digits.
    const core::Session session = session_with_panes(29, 7, {{0, 0, 29, 6}});
    const core::options::OptionStore options;
    const std::uint32_t panes[] = {0};
    const std::string bytes = render_clock_overlay(session, options, panes, at_time(15, 4));
    EXPECT_EQ(bytes, "\x1b" "7\x1b[?25l" + cleared(0, 0, 29, 6) + "\x1b[4;13H\x1b[34m15:04\x1b[0m\x1b" "8");
    const DrawnScreen screen(bytes, 29, 7);
    EXPECT_EQ(screen.row(3), std::string(12, ' ') + "15:04" + std::string(12, ' '));
    EXPECT_EQ(screen.cell(12, 3).fg, core::colour::blue);
}

TEST(ClockOverlay, TooNarrowShowsABlankPane) {
    const core::Session session = session_with_panes(10, 4, {{0, 0, 4, 3}, {5, 0, 5, 3}});
    const core::options::OptionStore options;
    const std::uint32_t narrow[] = {0};
    // Four columns cannot hold five characters: the pane is still blanked and the cursor hidden,
    // but no text follows.
    EXPECT_EQ(render_clock_overlay(session, options, narrow, at_time(15, 4)),
              "\x1b" "7\x1b[?25l" + cleared(0, 0, 4, 3) + "\x1b[0m\x1b" "8");
    // Five columns are enough for the small clock.
    const std::uint32_t fits[] = {1};
    EXPECT_EQ(render_clock_overlay(session, options, fits, at_time(15, 4)),
              "\x1b" "7\x1b[?25l" + cleared(5, 0, 5, 3) + "\x1b[2;6H\x1b[34m15:04\x1b[0m\x1b" "8");
}

TEST(ClockOverlay, ZoomedWindowShowsOnlyTheActivePaneOverTheWholeArea) {
    core::Session session = session_with_panes(20, 4, {{0, 0, 9, 3}, {10, 0, 10, 3}}, 1);
    session.window_mut().zoomed = true;
    const core::options::OptionStore options;
    // Pane 7 does not exist and pane 0 is hidden by the zoom.
    const std::uint32_t panes[] = {0, 7, 1};
    // Halves are rounded down separately: 20/2 - 5/2 = 10 - 2 = 8, written as column 9, where (20
    // - 5)/2 would give 7.
    EXPECT_EQ(render_clock_overlay(session, options, panes, at_time(15, 4)),
              "\x1b" "7\x1b[?25l" + cleared(0, 0, 20, 3) + "\x1b[2;9H\x1b[34m15:04\x1b[0m\x1b" "8");
    // Without panes there is no output at all, not even the cursor save and restore.
    EXPECT_EQ(render_clock_overlay(session, options, {}, at_time(15, 4)), "");
}

TEST(ClockRestore, PutsThePaneLinesBack) {
    core::Session session = session_with_panes(20, 4, {{0, 0, 9, 2}, {10, 0, 10, 3}}, 1);
    core::options::OptionStore options;
    set_option(options, session_scope("s"), "status-position", "top");
    const std::vector<ClockRestoreEntry> entries = {
        {0, {"ab", "cd", "not shown"}},
        {9, {"no such pane"}},
        {1, {"\x1b[31mx"}},
    };
    // Below the status line at the top; only as many lines as the pane has
    // rows.
    const std::string bytes = render_clock_restore_frame(session, options, entries, true);
    // Each line begins with its own reset, so a style left open by one line cannot colour the
    // next. The last argument decides whether the cursor ends up shown or hidden.
    EXPECT_EQ(bytes, "\x1b" "7\x1b[0m\x1b[2;1H\x1b[0mab\x1b[3;1H\x1b[0mcd\x1b[2;11H\x1b[0m\x1b[31mx\x1b[0m\x1b[?25h\x1b" "8");
    const DrawnScreen screen(bytes, 20, 4);
    EXPECT_EQ(screen.row(1), "ab        x         ");
    EXPECT_EQ(screen.row(2), "cd                  ");

    session.window_mut().zoomed = true;
    EXPECT_EQ(render_clock_restore_frame(session, options, entries, false),
              "\x1b" "7\x1b[0m\x1b[2;1H\x1b[0m\x1b[31mx\x1b[0m\x1b[?25l\x1b" "8")
        << "zoomed: the active pane alone, from column 0";
    EXPECT_EQ(render_clock_restore_frame(session, options, {}, true), "");
}

}  // namespace
}  // namespace zenk::render::clock_mode

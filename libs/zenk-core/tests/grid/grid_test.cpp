/*
 * Exercises the grid from the outside: cells are written on visible rows, lines are moved by
 * scrolls, deletes and resizes, and the outcome is read back as text, colours, flags, times and
 * counts. Lines pushed off the top may enter a bounded history, and one line index runs over both
 * parts, oldest history line first and visible rows after it. The small helpers build on that
 * index, so expectations are plain lists of row texts with trailing blanks cut. Each test makes
 * its own grids and shares no state with the others, but inside a test the steps build on each
 * other and their order matters.
 */
#include "zenk/core/grid/grid.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zenk::core {
namespace {

// The grid takes its clock as a callback. A constant one makes the time stamped on a history line
// an exact value to compare with.
constexpr std::int64_t fixed_time = 1'700'000'000;

Grid make_grid(std::uint32_t width, std::uint32_t height, std::uint64_t limit) {
    return Grid(width, height, limit, [] { return fixed_time; });
}

// Writes ASCII text on visible row y as printed characters.
void write(Grid& grid, std::uint32_t y, std::string_view text, std::uint32_t x = 0) {
    // Only the columns under the text are set. A shorter text written over a longer one would
    // leave the old tail standing.
    for (char c : text) grid.set_cell(y, x++, GridCell::from_state(static_cast<unsigned char>(c), 1, Pen{}, 0));
}

// A wide character takes two cells: the lead cell of width 2 and a padding cell to its right. The
// caller must leave room for both, so x + 1 has to be below the grid's width.
void write_wide(Grid& grid, std::uint32_t y, std::uint32_t x, char32_t c) {
    const GridCell cell = GridCell::from_state(c, 2, Pen{}, 0);
    grid.set_cell(y, x, cell);
    grid.set_cell(y, x + 1, GridCell::padding_for(cell));
}

std::vector<std::string> history_texts(const Grid& grid) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < grid.history_size(); ++i) out.push_back(grid.render_text(i));
    return out;
}

std::vector<std::string> screen_texts(const Grid& grid) {
    std::vector<std::string> out;
    // render_text counts from the oldest history line, so visible row y sits at history_size() +
    // y.
    for (std::uint32_t y = 0; y < grid.height(); ++y) out.push_back(grid.render_text(grid.history_size() + y));
    return out;
}

std::string text_of(const std::vector<GridCell>& cells) {
    std::string out;
    for (const GridCell& c : cells)
        if (!c.is_padding()) out += c.text();
    // For text that is all blanks, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // result is the empty string.
    return out.substr(0, out.find_last_not_of(' ') + 1);
}

using Texts = std::vector<std::string>;

TEST(GridCell, InlineTextAndBlanks) {
    GridCell cell;
    EXPECT_EQ(cell.text(), " ");
    EXPECT_TRUE(cell.is_pristine_blank());
    EXPECT_FALSE(GridCell::blank(colour::red).is_pristine_blank());
    // 21 bytes is the most a cell's text takes. One byte more is refused, and the refusal must
    // leave the earlier text untouched.
    const std::string full(21, 'x');
    EXPECT_TRUE(cell.set_text(full));
    EXPECT_EQ(cell.text(), full);
    EXPECT_FALSE(cell.set_text(full + "y"));
    EXPECT_EQ(cell.text(), full);

    const Pen pen{colour::red, colour::blue, colour::green, 7, attr::bright};
    const auto printed = GridCell::from_state(0x4E2D, 2, pen, cell_flags::cleared | cell_flags::selected);
    EXPECT_EQ(printed.text(), "\xe4\xb8\xad");
    EXPECT_EQ(printed.width, 2);
    EXPECT_EQ(printed.flags, cell_flags::selected);  // cleared is never stored by a character
    EXPECT_EQ(printed.link, 7u);
    // The padding half carries the lead cell's background, so both columns of a wide character are
    // painted alike.
    const auto pad = GridCell::padding_for(printed);
    EXPECT_TRUE(pad.is_padding());
    EXPECT_EQ(pad.width, 0);
    EXPECT_EQ(pad.bg, colour::blue);
}

TEST(GridLine, OwningCellAndRenderText) {
    Grid grid = make_grid(8, 1, 0);
    write(grid, 0, "a");
    write_wide(grid, 0, 1, 0x4E2D);
    write(grid, 0, "b ", 3);
    const GridLine& line = grid.line(0);
    // Column 2 is the padding half of the character at column 1, so a lookup there steps back to
    // its lead cell.
    EXPECT_EQ(line.owning_cell_x(2), 1u);
    EXPECT_EQ(line.owning_cell_x(1), 1u);
    EXPECT_EQ(line.owning_cell_x(6), 6u) << "a column past the stored cells is a blank";
    EXPECT_EQ(grid.render_text(0), "a\xe4\xb8\xad" "b");
    // Columns 0 to 4 are in use: the letter, two for the wide character, then "b" and the space.
    // Rendering cuts that last space, but storage keeps it.
    EXPECT_EQ(line.used(), 5u) << "only the used cells are stored (the typed space counts)";
    EXPECT_EQ(grid.cell(0, 7), GridCell());
    grid.set_cell(0, 0, GridCell::padding_for(grid.cell(0, 0)));  // a stray padding cell owns nothing
    EXPECT_EQ(grid.line(0).owning_cell_x(0), std::nullopt);

    grid.line_mut(0).set_wrapped(true);
    // Clearing takes the new time from its caller and drops the flags, the wrapped mark among
    // them. Green blanks can't be implied by a short line, so they have to reach the full width.
    grid.line_mut(0).clear(grid.blank_cell(colour::green), grid.width(), 9);
    EXPECT_EQ(grid.line(0).flags, 0);
    EXPECT_EQ(grid.cell(0, 7), GridCell::blank(colour::green));
    EXPECT_EQ(grid.line(0).time, 9);
    grid.line_mut(0).clear(grid.blank_cell(colour::default_colour), grid.width(), 9);
    EXPECT_EQ(grid.line(0).used(), 0u) << "default blanks are implied";
}

TEST(Grid, HistoryIsBoundedRing) {
    Grid grid = make_grid(10, 3, 2);
    // Row 0 is what each scroll pushes, so the history receives "0" to "4" in turn. With a limit
    // of 2 the three oldest are evicted, leaving "3" and "4".
    for (int i = 0; i < 5; ++i) {
        write(grid, 0, std::to_string(i));
        grid.scroll_region_up(0, 2, colour::default_colour, true);
    }
    EXPECT_EQ(history_texts(grid), (Texts{"3", "4"}));
    EXPECT_EQ(grid.scrolled(), 2u);
    EXPECT_EQ(grid.history()[1].time, fixed_time);

    Grid none = make_grid(10, 3, 0);
    none.scroll_region_up(0, 2, colour::default_colour, true);
    EXPECT_EQ(none.history_size(), 0u);

    // Here the limit would allow ten lines. Switching the history off must by itself keep scrolled
    // lines out of it.
    Grid off = make_grid(10, 3, 10);
    off.set_history_enabled(false);
    off.scroll_region_up(0, 2, colour::default_colour, true);
    EXPECT_EQ(off.history_size(), 0u);
}

TEST(Grid, ScrollRegions) {
    Grid grid = make_grid(4, 4, 10);
    for (std::uint32_t y = 0; y < 4; ++y) write(grid, y, std::string(1, static_cast<char>('a' + y)));
    // Rows 1 and 2 scroll alone: "b" drops out, "c" moves up, and row 2 becomes blank in the
    // colour passed in. The last argument is false, so "b" is not offered to the history.
    grid.scroll_region_up(1, 2, colour::red, false);
    EXPECT_EQ(screen_texts(grid), (Texts{"a", "c", "", "d"}));
    EXPECT_EQ(grid.cell(2, 0).bg, colour::red);
    // Scrolling down loses the region's bottom row, here "c", and the new blank row opens at its
    // top.
    grid.scroll_region_down(0, 1, colour::blue);
    EXPECT_EQ(screen_texts(grid), (Texts{"", "a", "", "d"}));
    EXPECT_EQ(grid.cell(0, 3).bg, colour::blue);
    grid.scroll_region_up(2, 1, colour::default_colour, true);  // bad region: nothing
    // Both region bounds are inclusive, so row 3 is the last valid bottom of this four-row grid
    // and 4 is refused as a whole.
    grid.scroll_region_up(0, 4, colour::default_colour, true);
    EXPECT_EQ(screen_texts(grid), (Texts{"", "a", "", "d"}));
    EXPECT_EQ(grid.history_size(), 0u);
}

TEST(Grid, ReflowNarrowAndBack) {
    Grid grid = make_grid(80, 2, 100);
    write(grid, 0, "abc");
    grid.resize_width(2);
    // "ab" (wrapped), "c", and the second blank line: the last two are visible.
    EXPECT_EQ(history_texts(grid), (Texts{"ab"}));
    EXPECT_TRUE(grid.history()[0].wrapped());
    EXPECT_EQ(screen_texts(grid), (Texts{"c", ""}));
    // Only the first piece is marked as wrapped. "c" ends its logical line, and a mark there would
    // join it to the blank line below when the grid is widened.
    EXPECT_FALSE(grid.line(0).wrapped());
    EXPECT_EQ(grid.scrolled(), 1u);

    // Joining "ab" and "c" leaves two lines for two rows, so the history line comes back to the
    // screen and the scrolled count returns to 0.
    grid.resize_width(80);
    EXPECT_EQ(grid.history_size(), 0u);
    EXPECT_EQ(screen_texts(grid), (Texts{"abc", ""}));
    EXPECT_EQ(grid.line(0).used(), 3u);
    EXPECT_EQ(grid.width(), 80u);
}

TEST(Grid, ReflowKeepsColouredBlanksAndLineFlags) {
    Grid grid = make_grid(6, 1, 10);
    write(grid, 0, "ab");
    // Blanks with a colour count as content, so this line is six cells long and splits at width 3
    // into "ab" plus one red blank, and three red blanks.
    for (std::uint32_t x = 2; x < 6; ++x) grid.set_cell(0, x, GridCell::blank(colour::red));
    grid.line_mut(0).flags = 0x08;
    grid.resize_width(3);
    EXPECT_EQ(grid.history_size(), 1u);
    // The flags of the logical line stay with its first piece, which gains the wrapped mark. The
    // last piece starts with none, as checked below.
    EXPECT_EQ(grid.history()[0].flags, 0x08 | line_flags::wrapped);
    EXPECT_EQ(grid.cell(0, 2).bg, colour::red);  // the coloured blanks moved along
    EXPECT_EQ(grid.line(0).flags, 0);
}

TEST(Grid, ReflowWideCharacters) {
    Grid grid = make_grid(80, 1, 100);
    write_wide(grid, 0, 78, 0x4E2D);
    // That makes 79 lines of one column. One is visible, which leaves 78 for the history.
    grid.resize_width(1);
    // 78 blanks that are not trailing, then a blank where the wide character
    // no longer fits.
    ASSERT_EQ(grid.history_size(), 78u);
    EXPECT_EQ(grid.cell(0, 0), GridCell());
    EXPECT_FALSE(grid.line(0).wrapped());

    // A wide character that does not fit at the end of a line moves to the next.
    const GridCell a = GridCell::from_state(U'a', 1, Pen{}, 0);
    const GridCell w = GridCell::from_state(0x4E2D, 2, Pen{}, 0);
    // After "a" one column of the two is left, so the wide character starts a new line. The input
    // holds no padding cell; the reflow adds it behind the character.
    const auto lines = reflow_logical_line(std::vector{a, w}, 0, 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].wrapped());
    EXPECT_EQ(text_of(lines[0].cells), "a");
    EXPECT_TRUE(lines[1].cells[1].is_padding());
    // An empty logical line still yields one line, and that line keeps the flags. Otherwise blank
    // lines would vanish in a reflow.
    EXPECT_EQ(reflow_logical_line({}, 0x10, 4).front().flags, 0x10);
}

TEST(Grid, ReflowJoinsWrappedLinesAndCutsHistory) {
    Grid grid = make_grid(3, 3, 1);
    write(grid, 0, "abc");
    grid.line_mut(0).set_wrapped(true);
    write(grid, 1, "de");
    write(grid, 2, "f");
    // The wrapped mark on row 0 makes "abc" and "de" one logical line, which now fits in five
    // columns. The row this frees is filled with a blank line at the bottom.
    grid.resize_width(5);
    EXPECT_EQ(screen_texts(grid), (Texts{"abcde", "f", ""}));
    grid.resize_width(1);
    // a b c d e f + blank: 7 lines, 3 visible, history cut to the last one.
    EXPECT_EQ(history_texts(grid), (Texts{"d"}));
    EXPECT_EQ(screen_texts(grid), (Texts{"e", "f", ""}));
    // The scrolled count is cut along with the history: four lines lay above the screen, but only
    // one is left to pull back.
    EXPECT_EQ(grid.scrolled(), 1u);
}

TEST(Grid, ReflowRoundTripKeepsEveryLine) {
    // Lines of assorted lengths with wide characters, some in history: narrowing
    // and widening again gives back the same lines.
    Grid grid = make_grid(40, 6, 1000);
    for (int n = 0; n < 30; ++n) {
        // Lengths stay below 38, so no line fills the 40 columns or starts out wrapped. Some come
        // out empty: n = 3 gives 39 % 38 = 1, and the loop stops one short of the length so that a
        // wide character has room for its second half.
        const std::uint32_t length = static_cast<std::uint32_t>((n * 13) % 38);
        for (std::uint32_t x = 0; x + 1 < length; ++x) {
            if ((n + x) % 9 == 0) {
                write_wide(grid, 5, x, 0x4E00 + n);
                ++x;
            } else {
                write(grid, 5, std::string(1, static_cast<char>('a' + (n + x) % 26)), x);
            }
        }
        grid.scroll_region_up(0, 5, colour::default_colour, true);
    }
    const auto before_history = history_texts(grid);
    const auto before_screen = screen_texts(grid);
    for (const std::uint32_t w : {7u, 3u, 2u, 25u}) {
        // The narrow grid needs many more lines than the wide one. The round trip holds only while
        // they fit the history limit, since lines cut there could not be joined again.
        grid.resize_width(w);
        grid.resize_width(40);
        const auto history = history_texts(grid);
        ASSERT_EQ(history.size(), before_history.size()) << "via width " << w;
        for (std::size_t i = 0; i < history.size(); ++i) {
            EXPECT_EQ(history[i], before_history[i]) << "history line " << i << " via width " << w;
        }
        EXPECT_EQ(screen_texts(grid), before_screen) << "via width " << w;
    }
    // One column holds no wide character: each became a blank, the rest of
    // every line is kept.
    const auto without_wide = [](Texts texts) {
        for (std::string& text : texts) {
            // 0xE4 is the first of the three UTF-8 bytes of every wide character written above, so
            // replacing three bytes swaps one whole character for one blank. Blanks left at the
            // end go too, as render_text cuts them.
            for (std::size_t at; (at = text.find('\xE4')) != std::string::npos;) text.replace(at, 3, " ");
            while (!text.empty() && text.back() == ' ') text.pop_back();
        }
        return texts;
    };
    // This comes last because it destroys the wide characters for good; the comparisons above need
    // them intact.
    grid.resize_width(1);
    grid.resize_width(40);
    EXPECT_EQ(history_texts(grid), without_wide(before_history));
    EXPECT_EQ(screen_texts(grid), without_wide(before_screen));
}

TEST(Grid, ShrinkHeight) {
    // Rows below the cursor are given up first, and only then do rows from the top move to the
    // history. With the cursor on 7, rows 8 and 9 go and three rows scroll off, so the cursor
    // lands on 7 - 3 = 4. With the cursor on 2, the five rows come off the bottom and it stays
    // put.
    for (const auto& [cursor, expected_cursor, history] :
         {std::tuple{2u, 2u, 0u}, std::tuple{9u, 4u, 5u}, std::tuple{7u, 4u, 3u}}) {
        Grid grid = make_grid(4, 10, 100);
        for (std::uint32_t y = 0; y < 10; ++y) write(grid, y, std::to_string(y));
        std::uint32_t cursor_y = cursor;
        grid.resize_height(5, cursor_y);
        EXPECT_EQ(grid.height(), 5u);
        EXPECT_EQ(cursor_y, expected_cursor);
        EXPECT_EQ(grid.history_size(), history);
        // Whatever its new row number, the cursor must still be on the line it was on before.
        EXPECT_EQ(grid.render_text(grid.history_size() + cursor_y), std::to_string(cursor));
    }
    // Without history the lines above the cursor are dropped.
    Grid alt = make_grid(4, 10, 100);
    alt.set_history_enabled(false);
    std::uint32_t cursor_y = 9;
    alt.resize_height(5, cursor_y);
    EXPECT_EQ(cursor_y, 4u);
    EXPECT_EQ(alt.history_size(), 0u);
}

TEST(Grid, GrowHeightPullsScrolledLinesBack) {
    Grid grid = make_grid(4, 3, 100);
    for (int i = 0; i < 3; ++i) {
        write(grid, 2, std::to_string(i));
        grid.scroll_region_up(0, 2, colour::default_colour, true);
    }
    // History now holds "", "", "0"; the screen "1", "2", "".
    std::uint32_t cursor_y = 2;
    // Two more rows pull two lines back from the history, and the cursor moves down by the same
    // two to stay on its line. One of the three scrolled lines remains.
    grid.resize_height(5, cursor_y);
    EXPECT_EQ(screen_texts(grid), (Texts{"", "0", "1", "2", ""}));
    EXPECT_EQ(cursor_y, 4u);
    EXPECT_EQ(grid.scrolled(), 1u);

    grid.clear_history();
    cursor_y = 0;
    // With an empty history there is nothing to pull back, so the new rows are blank, open at the
    // bottom, and leave the cursor where it is.
    grid.resize_height(7, cursor_y);
    EXPECT_EQ(cursor_y, 0u);
    EXPECT_EQ(screen_texts(grid), (Texts{"", "0", "1", "2", "", "", ""}));
}

TEST(Grid, HistoryLimitBytesAndDeletes) {
    Grid grid = make_grid(4, 2, 10);
    write(grid, 0, "ab");
    grid.scroll_region_up(0, 1, colour::default_colour, true);
    grid.scroll_region_up(0, 1, colour::default_colour, true);
    EXPECT_EQ(history_texts(grid), (Texts{"ab", ""}));
    EXPECT_EQ(grid.history_bytes(), 4u);

    EXPECT_TRUE(grid.delete_history_line(0));
    EXPECT_FALSE(grid.delete_history_line(5));
    EXPECT_EQ(grid.scrolled(), 1u);
    EXPECT_EQ(grid.line_count(), 3u);
    // One history line and two visible rows make indices 0 to 2 valid; 3 is just past the end.
    EXPECT_FALSE(grid.line_info(3));

    write(grid, 0, "x");
    write(grid, 1, "y");
    // The rows below close up and a blank one opens at the bottom. Unlike a scroll, this adds
    // nothing to the history.
    EXPECT_TRUE(grid.delete_visible_line(0));
    EXPECT_FALSE(grid.delete_visible_line(2));
    EXPECT_EQ(screen_texts(grid), (Texts{"y", ""}));
    EXPECT_EQ(grid.history_size(), 1u);

    // Lowering the limit takes effect at once on lines already held, and the scrolled count
    // follows.
    grid.set_history_limit(0);
    EXPECT_EQ(grid.history_size(), 0u);
    EXPECT_EQ(grid.scrolled(), 0u);
}

TEST(Grid, RowsKeepTheirOrderThroughScrollsAndResizes) {
    Grid grid = make_grid(6, 5, 100);
    for (std::uint32_t y = 0; y < 5; ++y) write(grid, y, std::string(1, static_cast<char>('a' + y)));
    grid.scroll_region_up(1, 3, colour::default_colour, false);   // a c d _ e
    grid.scroll_region_down(0, 2, colour::default_colour);        // _ a c _ e
    grid.scroll_region_up(0, 4, colour::default_colour, true);    // a c _ e _, history: _
    EXPECT_EQ(screen_texts(grid), (Texts{"a", "c", "", "e", ""}));
    std::uint32_t cursor = 4;
    grid.resize_height(3, cursor);  // the top two rows go to the history
    EXPECT_EQ(history_texts(grid), (Texts{"", "a", "c"}));
    EXPECT_EQ(screen_texts(grid), (Texts{"", "e", ""}));
    grid.scroll_region_up(0, 2, colour::default_colour, true);
    grid.resize_width(3);
    // The history holds "", "a", "c" and "" by now, and the cursor is on the last row. Three new
    // rows pull back the newest three lines in order, leaving the oldest behind.
    grid.resize_height(6, cursor);
    EXPECT_EQ(screen_texts(grid), (Texts{"a", "c", "", "e", "", ""}));
}

// Scrolls of the whole screen, of regions and down, many times past any
// number of rows, against a plain list of row texts: every row keeps its
// line and every line scrolled off reaches the history in order.
TEST(Grid, ScrollsMatchAPlainListOfRows) {
    // A height of 1 is the edge case where top and bottom are always the same row and a region
    // scroll simply blanks it.
    for (const std::uint32_t height : {1u, 2u, 3u, 5u, 8u}) {
        SCOPED_TRACE("height " + std::to_string(height));
        // At most 200 lines can be pushed, well under the limit, so nothing is evicted and the
        // plain list needs no trimming.
        Grid grid = make_grid(4, height, 1000);
        Texts rows(height);
        Texts history;
        // The sequence depends only on the height, so a failing step comes up again on every run.
        // The unsigned arithmetic below wraps by definition.
        std::uint32_t seed = height;
        int label = 0;
        for (int step = 0; step < 200; ++step) {
            seed = seed * 1103515245u + 12345u;
            const std::uint32_t pick = (seed >> 16) % 10;
            const std::uint32_t a = (seed >> 8) % height;
            const std::uint32_t b = (seed >> 20) % height;
            const std::uint32_t top = std::min(a, b);
            const std::uint32_t bottom = std::max(a, b);
            if (pick < 4) {
                // The whole screen, into the history: what a flood does.
                history.push_back(rows[0]);
                rows.erase(rows.begin());
                rows.push_back("");
                grid.scroll_region_up(0, height - 1, colour::default_colour, true);
            } else if (pick < 6) {
                rows.erase(rows.begin() + top);
                // Erasing row top has moved the later rows up by one, so inserting at bottom fills
                // the region's last place. With a region of 1 to 3, "a b c d e" becomes "a c d _
                // e", and "e" stays where it was.
                rows.insert(rows.begin() + bottom, "");
                grid.scroll_region_up(top, bottom, colour::default_colour, false);
            } else if (pick < 7) {
                rows.erase(rows.begin() + bottom);
                rows.insert(rows.begin() + top, "");
                grid.scroll_region_down(top, bottom, colour::default_colour);
            } else {
                // Labels only grow within the 200 steps, so a new text is never shorter than the
                // one it overwrites and leaves no old digits behind. It also fits the four
                // columns.
                const std::string text = std::to_string(label++ % 1000);
                rows[a] = text;
                write(grid, a, text);
            }
            ASSERT_EQ(screen_texts(grid), rows) << "step " << step;
        }
        EXPECT_EQ(history_texts(grid), history);
    }
}

TEST(Grid, SteadyScrollingReusesLineBuffers) {
    Grid grid = make_grid(8, 2, 3);
    for (std::uint32_t y = 0; y < 2; ++y) write(grid, y, "abcdefgh");
    std::vector<const StoredCell*> buffers;
    // The addresses of the cell buffers are noted before the scrolling. Scrolls that allocated
    // fresh storage for the new row would show up as addresses not in this list.
    for (std::uint32_t y = 0; y < grid.height(); ++y) buffers.push_back(grid.line(y).cells.data());
    for (int i = 0; i < 20; ++i) {
        grid.scroll_region_up(0, 1, colour::default_colour, true);
        write(grid, 1, "abcdefgh");
    }
    std::vector<const StoredCell*> after;
    for (std::uint32_t y = 0; y < grid.height(); ++y) after.push_back(grid.line(y).cells.data());
    // Scrolling changes which row holds which buffer. Sorting both lists compares them as sets,
    // whatever the row order.
    std::sort(buffers.begin(), buffers.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(buffers, after);
    EXPECT_EQ(history_texts(grid), (Texts{"abcdefgh", "abcdefgh", "abcdefgh"}));
}

}  // namespace
}  // namespace zenk::core

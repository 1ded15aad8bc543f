// Lines read as text agree with the cells a reader gets, in the history and
// on the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zenk/core/input/terminal_screen.hpp"

namespace zenk::core {
namespace {

// What read_line_text must give: the texts of the non-padding cells of
// read_line (to the width) with their columns.
LineText line_text_from_cells(const Grid& grid, std::size_t index) {
    LineText expected;
    std::vector<GridCell> cells;
    grid.read_line(index, cells, true);
    for (std::uint32_t x = 0; x < cells.size(); ++x) {
        if (!cells[x].is_padding()) expected.add(x, cells[x].text());
    }
    return expected;
}

TEST(GridLineText, AgreesWithCellsInHistoryAndOnScreen) {
    TerminalScreen terminal(12, 3, 100);
    // Plain text, a wide character, a combining mark, a colour run, a line
    // that wraps, and lines that scroll into the history.
    terminal.feed("ab\xE4\xB8\xAD" "c\r\n");
    terminal.feed("e\xCC\x81\x1b[31mred\x1b[0m\r\n");
    terminal.feed("0123456789abcdef\r\n");
    // A wide character that does not fit at the end, clusters of several
    // code points, an erase in colour, a tab.
    terminal.feed("0123456789a\xE4\xB8\xAD\r\n");
    terminal.feed("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD x\xE2\x80\x8D\r\n");
    terminal.feed("\x1b[44mab\x1b[K\x1b[0m\tz\r\n");
    terminal.feed("last");
    const Grid& grid = terminal.screen().grid();
    ASSERT_GT(grid.history_size(), 0u);

    LineText text;
    std::string plain;
    for (std::size_t i = 0; i < grid.line_count(); ++i) {
        ASSERT_TRUE(grid.read_line_text(i, text)) << i;
        ASSERT_TRUE(grid.read_line_plain_text(i, plain)) << i;
        EXPECT_EQ(plain, text.text) << "the text alone, line " << i;
        const LineText expected = line_text_from_cells(grid, i);
        EXPECT_EQ(text.text, expected.text) << i;
        EXPECT_EQ(text.columns, expected.columns) << i;
        EXPECT_EQ(text.offsets, expected.offsets) << i;
    }
    ASSERT_TRUE(grid.read_line_text(0, text));
    EXPECT_EQ(text.text, "ab\xE4\xB8\xAD" "c       ");
    EXPECT_EQ(text.columns[3], 4u) << "the wide character's right half is no character cell";
    EXPECT_EQ(text.cell_text(2), "\xE4\xB8\xAD");
    EXPECT_FALSE(grid.read_line_text(grid.line_count(), text));
    EXPECT_FALSE(grid.read_line_plain_text(grid.line_count(), plain));
    EXPECT_EQ(text.size(), 0u);
}

}  // namespace
}  // namespace zenk::core

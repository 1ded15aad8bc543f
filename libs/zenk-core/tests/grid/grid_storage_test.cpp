// The compact storage under a grid: frozen history lines, interned styles and
// clusters, and their compaction, must give back exactly the cells written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zenk/core/grid/grid.hpp"
#include "zenk/core/input/terminal_screen.hpp"

namespace zenk::core {
namespace {

constexpr std::int64_t kTime = 1'700'000'000;

Grid make_grid(std::uint32_t width, std::uint32_t height, std::uint64_t limit) {
    return Grid(width, height, limit, [] { return kTime; });
}

std::vector<GridCell> cells_of(const Grid& grid, std::size_t index) {
    std::vector<GridCell> cells;
    EXPECT_TRUE(grid.read_line(index, cells));
    return cells;
}

// One of every kind of cell a line can hold.
std::vector<GridCell> assorted_cells() {
    Pen red{colour::red, colour::default_colour, colour::default_colour, 0, attr::bright};
    Pen rich{colour::rgb(1, 2, 3), colour::palette(200), colour::rgb(9, 8, 7), 42,
             attr::curly_underscore | attr::overline};
    std::vector<GridCell> cells;
    cells.push_back(GridCell::from_state(U'a', 1, Pen{}, 0));
    cells.push_back(GridCell::from_state(U'b', 1, red, 0));
    const GridCell wide = GridCell::from_state(0x4E2D, 2, rich, 0);
    cells.push_back(wide);
    cells.push_back(GridCell::padding_for(wide));
    GridCell cluster = GridCell::from_state(U'e', 1, red, 0);
    cluster.set_text("e\xCC\x81");  // e and a combining acute
    cells.push_back(cluster);
    GridCell family = GridCell::from_state(0x1F468, 2, Pen{}, cell_flags::selected);
    family.set_text("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    cells.push_back(family);
    GridCell family_padding = GridCell::padding_for(family);
    family_padding.flags |= cell_flags::selected;
    cells.push_back(family_padding);
    cells.push_back(GridCell::from_state(0x17D8, 3, Pen{}, 0));  // three columns wide
    cells.push_back(GridCell::padding_for(cells.back()));
    cells.push_back(GridCell::padding_for(cells[cells.size() - 2]));
    cells.push_back(GridCell::blank(colour::blue));                   // an erased cell
    cells.push_back(GridCell::from_state(0x1B, 1, Pen{}, 0));         // a control character
    cells.push_back(GridCell::from_state(0x4E2D, 2, Pen{}, 0));       // a wide character cut off
    GridCell orphan = GridCell::padding_for(GridCell::from_state(U'x', 1, rich, 0));  // and a lone half
    cells.push_back(orphan);
    GridCell typed_space = GridCell::from_state(U' ', 1, Pen{}, 0);  // typed, so not a pristine blank
    cells.push_back(typed_space);
    GridCell marked_blank;  // a pristine blank inside a selection
    marked_blank.flags |= cell_flags::selected;
    cells.push_back(marked_blank);
    cells.push_back(GridCell::from_state(0xFFFD, 1, Pen{}, 0));
    cells.push_back(typed_space);
    return cells;
}

TEST(GridStorage, HistoryKeepsEveryKindOfCell) {
    const std::vector<GridCell> written = assorted_cells();
    const auto width = static_cast<std::uint32_t>(written.size() + 3);
    Grid grid = make_grid(width, 2, 10);
    for (std::uint32_t x = 0; x < written.size(); ++x) grid.set_cell(1, x, written[x]);
    grid.line_mut(1).flags = 0x08 | line_flags::wrapped;
    std::vector<GridCell> expected = written;
    expected.resize(width);  // and pristine blanks to the end
    EXPECT_EQ(cells_of(grid, 1), expected) << "visible";
    // A frozen copy of lines reads back as they do, from the screen or from
    // the history, with their flags; lines past the end are not copied.
    auto frozen_copy = [&](std::size_t index) {
        LineRing copies(8);
        grid.freeze_lines(index, 5, copies);
        EXPECT_EQ(copies.size(), grid.line_count() - index);
        std::vector<GridCell> cells;
        Grid::read_frozen(copies[0], cells);
        EXPECT_EQ(copies[0].flags, 0x08 | line_flags::wrapped);
        cells.resize(width);
        return cells;
    };
    EXPECT_EQ(frozen_copy(1), expected) << "a frozen copy of the screen";

    grid.scroll_region_up(0, 1, colour::default_colour, true);
    grid.scroll_region_up(0, 1, colour::default_colour, true);
    ASSERT_EQ(grid.history_size(), 2u);
    EXPECT_EQ(cells_of(grid, 1), expected) << "frozen in the history";
    EXPECT_EQ(grid.line_info(1)->flags, 0x08 | line_flags::wrapped);
    EXPECT_EQ(frozen_copy(1), expected) << "a frozen copy of the history";

    const Grid copy = grid.copy();
    EXPECT_EQ(cells_of(copy, 1), expected) << "copied";

    std::uint32_t cursor = 0;
    grid.resize_height(4, cursor);  // pulls both history lines back
    ASSERT_EQ(grid.history_size(), 0u);
    EXPECT_EQ(cells_of(grid, 1), expected) << "thawed";
    EXPECT_EQ(grid.line_info(1)->flags, 0x08 | line_flags::wrapped);
}

TEST(GridStorage, PlainRunsComeBackWhereverTheyBreak) {
    // Plain runs are frozen many cells at a time; a run of every length
    // around those blocks, and a run broken inside one, must come back as
    // written.
    const Pen red{colour::red, colour::default_colour, colour::default_colour, 0, attr::bright};
    auto plain = [](std::size_t n, const Pen& pen) {
        std::vector<GridCell> cells;
        for (std::size_t x = 0; x < n; ++x)
            cells.push_back(GridCell::from_state(static_cast<char32_t>('!' + x % 90), 1, pen, 0));
        return cells;
    };
    struct Case {
        std::vector<GridCell> cells;
        const char* why;
    };
    std::vector<Case> cases;
    for (const std::size_t n : {1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 127, 128, 129, 200})
        cases.push_back({plain(n, red), "a plain run"});
    std::vector<GridCell> styled = plain(40, Pen{});
    styled[20] = GridCell::from_state(U'x', 1, red, 0);
    cases.push_back({styled, "another style inside a block"});
    std::vector<GridCell> accented = plain(40, Pen{});
    accented[17] = GridCell::from_state(0xE9, 1, Pen{}, 0);
    cases.push_back({accented, "a character outside ASCII inside a block"});
    std::vector<GridCell> selected = plain(40, Pen{});
    selected[31].flags |= cell_flags::selected;
    cases.push_back({selected, "other flags on the last cell of a block"});
    std::vector<GridCell> wide = plain(40, Pen{});
    wide[18] = GridCell::from_state(0x4E2D, 2, Pen{}, 0);
    wide[19] = GridCell::padding_for(wide[18]);
    cases.push_back({wide, "a wide character inside a block"});

    for (const Case& c : cases) {
        Grid grid = make_grid(200, 2, 10);
        for (std::uint32_t x = 0; x < c.cells.size(); ++x) grid.set_cell(1, x, c.cells[x]);
        std::vector<GridCell> expected = c.cells;
        expected.resize(200);
        grid.scroll_region_up(0, 1, colour::default_colour, true);
        grid.scroll_region_up(0, 1, colour::default_colour, true);
        ASSERT_EQ(grid.history_size(), 2u);
        EXPECT_EQ(cells_of(grid, 1), expected) << c.why << ", " << c.cells.size() << " cells";
    }
}

TEST(GridStorage, ShortHistoryLinesAreSmall) {
    Grid grid = make_grid(200, 50, 2000);
    const std::size_t empty = grid.memory_bytes();
    for (int i = 0; i < 2000; ++i) {
        const std::string text = "line " + std::to_string(i);
        for (std::uint32_t x = 0; x < text.size(); ++x)
            grid.set_cell(49, x, GridCell::from_state(static_cast<unsigned char>(text[x]), 1, Pen{}, 0));
        grid.scroll_region_up(0, 49, colour::default_colour, true);
    }
    EXPECT_EQ(grid.render_text(1999), "line 1950") << "the first 49 lines pushed were the blank rows";
    // A line of 200 cells of 40 bytes would take 8000 bytes.
    EXPECT_LT(grid.memory_bytes() - empty, 2000u * 64);
}

TEST(GridStorage, HistoryEvictsTheOldestLines) {
    Grid grid = make_grid(30, 2, 5);
    std::size_t steady = 0;
    for (int i = 0; i < 200; ++i) {
        std::string number = std::to_string(1000 + i).substr(1);
        const std::string text = std::string(20, static_cast<char>('a' + i % 26)) + number;
        for (std::uint32_t x = 0; x < text.size(); ++x)
            grid.set_cell(1, x, GridCell::from_state(static_cast<unsigned char>(text[x]), 1, Pen{}, 0));
        grid.scroll_region_up(0, 1, colour::default_colour, true);
        if (i == 50) steady = grid.memory_bytes();
    }
    ASSERT_EQ(grid.history_size(), 5u);
    // Each scroll pushes the line written one round earlier.
    for (int k = 0; k < 5; ++k) {
        const int i = 194 + k;
        EXPECT_EQ(grid.render_text(k), std::string(20, static_cast<char>('a' + i % 26)) + std::to_string(i));
    }
    EXPECT_EQ(grid.memory_bytes(), steady) << "a full history does not grow";
}

TEST(GridStorage, FullHistoryOfMixedLengthsKeepsEveryLineAndItsTime) {
    // A full history gives the slot of its oldest line to the newest: lines
    // kept inline, lines on the heap of the same, a smaller and a larger
    // allocation must each read back whole, with their own time and flags.
    const std::size_t lengths[] = {0, 5, 30, 31, 47, 48, 120, 3, 200, 33, 200, 17};
    constexpr std::size_t kLengths = std::size(lengths);
    std::int64_t clock = kTime;
    Grid grid(200, 1, 7, [&clock] { return clock; });
    // Every fourth line has a two-byte character every eleventh cell, so a
    // run mixes one- and two-byte characters and a long run's count takes
    // more than one byte.
    const auto codes_of = [&](int i) {
        std::u32string codes(lengths[i % kLengths], static_cast<char32_t>('a' + i % 26));
        if (i % 4 == 2)
            for (std::size_t x = 10; x < codes.size(); x += 11) codes[x] = U'\u00e9';
        if (!codes.empty()) codes.back() = static_cast<char32_t>('0' + i % 10);
        return codes;
    };
    const auto text_of = [&](int i) {
        std::string text;
        for (const char32_t c : codes_of(i)) text += c < 0x80 ? std::string(1, static_cast<char>(c)) : "\xC3\xA9";
        return text;
    };
    const Pen red{colour::red, colour::default_colour, colour::default_colour, 0, attr::bright};
    for (int i = 0; i < 60; ++i) {
        clock = kTime + i;
        const std::u32string codes = codes_of(i);
        for (std::uint32_t x = 0; x < codes.size(); ++x)
            grid.set_cell(0, x, GridCell::from_state(codes[x], 1, x == 1 ? red : Pen{}, 0));
        if (i % 3 == 0) grid.line_mut(0).flags = line_flags::wrapped;
        grid.scroll_region_up(0, 0, colour::default_colour, true);
        const std::size_t kept = std::min<std::size_t>(static_cast<std::size_t>(i) + 1, 7);
        ASSERT_EQ(grid.history_size(), kept);
        for (std::size_t k = 0; k < kept; ++k) {
            const int line = i + 1 - static_cast<int>(kept) + static_cast<int>(k);
            ASSERT_EQ(grid.render_text(k), text_of(line)) << "after line " << i << ", history line " << k;
            ASSERT_EQ(grid.line_info(k)->time, kTime + line);
            ASSERT_EQ(grid.line_info(k)->wrapped(), line % 3 == 0);
        }
        if (lengths[i % kLengths] > 1) {
            std::vector<GridCell> cells;
            ASSERT_TRUE(grid.read_line(kept - 1, cells));
            EXPECT_EQ(cells[1].style(), red);
        }
    }
}

TEST(GridStorage, StylesPastTheInternTableKeepTheirColours) {
    // Every cell a colour of its own, far more than the table holds before it
    // is compacted: the visible cells and the history keep theirs exactly.
    TerminalScreen t(20, 4, 1000);
    std::string out;
    for (int i = 0; i < 20'000; ++i) {
        out += "\x1b[38;2;" + std::to_string(i % 256) + ";" + std::to_string((i / 256) % 256) + ";7mx";
        if (i % 20 == 19) out += "\r\n";
    }
    t.feed(out);
    const Grid& grid = t.screen().grid();
    ASSERT_EQ(grid.history_size(), 997u);
    for (const std::size_t line : {std::size_t{0}, std::size_t{500}, grid.line_count() - 2}) {
        const auto cells = cells_of(grid, line);
        // Line n (counted from the first line written) holds colours 20n ... 20n + 19.
        const std::size_t n = line + (20'000 / 20 - grid.line_count()) + 1;
        for (std::uint32_t x = 0; x < 20; ++x) {
            const std::size_t i = n * 20 + x;
            ASSERT_EQ(cells[x].fg, colour::rgb(static_cast<std::uint8_t>(i % 256),
                                               static_cast<std::uint8_t>((i / 256) % 256), 7))
                << "line " << line << " column " << x;
        }
    }
    EXPECT_LT(grid.memory_bytes(), 512u * 1024) << "the tables were compacted";
}

TEST(GridStorage, StylesFoundAgainAcrossCompactionsKeepTheirColours) {
    // Every other cell a colour of its own (filling the table until it is
    // compacted, again and again), the cells between in a handful of
    // colours looked up again and again, renumbered by every compaction.
    TerminalScreen t(20, 4, 1000);
    std::string out;
    const auto own = [](int i) { return colour::rgb(static_cast<std::uint8_t>(i % 256), static_cast<std::uint8_t>(i / 256), 9); };
    const auto shared = [](int i) { return colour::palette(static_cast<std::uint8_t>(i % 5)); };
    for (int i = 0; i < 20'000; ++i) {
        if (i % 2 == 0)
            out += "\x1b[38;2;" + std::to_string(i % 256) + ";" + std::to_string(i / 256) + ";9mx";
        else
            out += "\x1b[38;5;" + std::to_string(i % 5) + "my";
        if (i % 20 == 19) out += "\r\n";
    }
    t.feed(out);
    const Grid& grid = t.screen().grid();
    ASSERT_EQ(grid.history_size(), 997u);
    for (std::size_t line = 0; line + 1 < grid.line_count(); ++line) {
        const auto cells = cells_of(grid, line);
        const std::size_t n = line + (20'000 / 20 - grid.line_count()) + 1;
        for (std::uint32_t x = 0; x < 20; ++x) {
            const int i = static_cast<int>(n * 20 + x);
            ASSERT_EQ(cells[x].fg, i % 2 == 0 ? own(i) : shared(i)) << "line " << line << " column " << x;
        }
    }
}

TEST(GridStorage, ClustersPastTheInternTableKeepTheirText) {
    // Each cell a letter with its own pair of combining marks.
    TerminalScreen t(16, 3, 1000);
    std::string out;
    std::vector<std::string> texts;
    for (int i = 0; i < 9'000; ++i) {
        std::string text = "a";
        const char32_t marks[] = {static_cast<char32_t>(0x300 + i % 0x60), static_cast<char32_t>(0x300 + (i / 0x60) % 0x60)};
        for (char32_t m : marks) {
            text += static_cast<char>(0xC0 | (m >> 6));
            text += static_cast<char>(0x80 | (m & 0x3F));
        }
        texts.push_back(text);
        out += text;
        if (i % 16 == 15) out += "\r\n";
    }
    t.feed(out);
    const Grid& grid = t.screen().grid();
    const std::size_t first = 9'000 / 16 - grid.line_count() + 1;  // the line that was written first and kept
    for (std::size_t line = 0; line + 1 < grid.line_count(); line += 97) {
        const auto cells = cells_of(grid, line);
        for (std::uint32_t x = 0; x < 16; ++x)
            ASSERT_EQ(cells[x].text(), texts[(first + line) * 16 + x]) << "line " << line << " column " << x;
    }
}

TEST(GridStorage, ReflowRoundTripKeepsStylesWideCharactersAndClusters) {
    TerminalScreen t(30, 5, 100);
    t.feed("\x1b[1;31mred\x1b[m plain \xE4\xB8\xAD\xE6\x96\x87 e\xCC\x81 \x1b[4:3;58;5;9mcurly\x1b[m\r\n"
           "\x1b]8;id=x;http://e\x1b\\link\x1b]8;;\x1b\\ \x1b[44m  \x1b[m|\r\n"
           "a long line that wraps onto the next row \xF0\x9F\x98\x80 and more text here\r\n");
    // The text with its styles, each logical line once; blank lines that a
    // reflow adds below the text to fill the screen are left out.
    const auto text = [&] {
        CaptureRange all;
        all.start_at_top = true;
        std::string out = t.screen().capture_transcript(
            all, {RenderOptions::kEscapeSequences | RenderOptions::kJoinWrapped});
        while (out.ends_with("\n\n")) out.pop_back();
        return out;
    };
    const std::string before = text();
    for (const std::uint16_t width : {7, 13, 2, 64}) {
        t.resize(width, 5);
        t.resize(30, 5);
        EXPECT_EQ(text(), before) << "via width " << width;
    }
    // One column holds no wide character: each becomes one blank there.
    std::string narrowed = before;
    for (const std::string_view wide : {"\xE4\xB8\xAD", "\xE6\x96\x87", "\xF0\x9F\x98\x80"})
        narrowed.replace(narrowed.find(wide), wide.size(), " ");
    t.resize(1, 5);
    t.resize(30, 5);
    EXPECT_EQ(text(), narrowed);
}

}  // namespace
}  // namespace zenk::core

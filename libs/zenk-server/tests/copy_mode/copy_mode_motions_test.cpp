// Copy-mode motions and selections on screens the emulator made.
#include <gtest/gtest.h>

#include "copy_mode_test_support.hpp"

namespace zenk::server {
namespace {

using copy_mode_test::CopyModeHarness;
using copy_mode_test::fed_screen;
using copy_mode_test::numbered_lines;

// 20 columns: words with a separator, brackets, a blank line, a wide
// character at columns 1 and 2.
constexpr std::string_view kMotionText =
    "foo-bar baz\r\n"
    "  ind (a (b) c)\r\n"
    "\r\n"
    "para two\r\n"
    "x\xE4\xB8\xADy\r\n"
    "last";

// Every case gets a fresh emulator screen, so no selection, view or scroll state passes from one
// row to the next. The start position is asserted before the motion runs, so a failure while
// getting there is not taken for a fault of the motion itself.
TEST(CopyModeMotions, EveryMotionFromAStartPosition) {
    // Positions are written {line, x}, both from 0, and x is a cell column. The text fills all 6
    // rows of a 20-column screen, so line numbers equal screen rows here and 19 is the last
    // column.
    struct Case {
        const char* command;
        CopyPosition from;
        CopyPosition to;
        const char* why;
    };
    const std::vector<Case> cases{
        {"cursor-left", {0, 0}, {0, 0}, "nothing before the first position"},
        {"cursor-left", {3, 0}, {2, 19}, "to the end of the line above"},
        {"cursor-left", {4, 3}, {4, 1}, "over the wide character's right half"},
        {"cursor-right", {0, 19}, {1, 0}, "to the start of the next line"},
        {"cursor-right", {4, 1}, {4, 3}, "over the right half"},
        {"cursor-right", {5, 19}, {5, 19}, "nothing after the last position"},
        {"cursor-up", {5, 2}, {4, 1}, "onto a right half: its left half"},
        {"cursor-up", {5, 7}, {4, 7}, "onto a shorter text: the blank cell at the column"},
        {"cursor-up", {0, 3}, {0, 3}, "nothing above line 0"},
        {"cursor-down", {3, 2}, {4, 1}, "onto a right half"},
        {"cursor-down", {5, 1}, {5, 1}, "nothing below the last line"},
        {"start-of-line", {0, 5}, {0, 0}, ""},
        {"end-of-line", {0, 0}, {0, 19}, "the last cell of the line"},
        {"back-to-indentation", {1, 9}, {1, 2}, ""},
        {"back-to-indentation", {2, 5}, {2, 0}, "a blank line"},
        {"next-word", {0, 0}, {0, 4}, "the separator ends foo"},
        {"next-space", {0, 0}, {0, 8}, "only spaces end words"},
        {"next-word", {0, 8}, {1, 2}, "across the line end"},
        {"next-word-end", {0, 1}, {0, 2}, "the end of this word"},
        {"next-word-end", {0, 2}, {0, 6}, "from a word's end: the next word's"},
        {"next-space-end", {0, 0}, {0, 6}, "foo-bar is one word"},
        {"previous-word", {0, 5}, {0, 4}, ""},
        {"previous-word", {1, 2}, {0, 8}, "back across the line end"},
        {"previous-space", {0, 8}, {0, 0}, ""},
        {"previous-word", {0, 0}, {0, 0}, "nothing before the first position"},
        {"next-paragraph", {0, 3}, {3, 0}, "the line after the blank one"},
        {"previous-paragraph", {5, 2}, {1, 0}, "the line before the blank one"},
        {"next-matching-bracket", {1, 6}, {1, 14}, "outer opening to outer closing"},
        {"next-matching-bracket", {1, 14}, {1, 6}, "outer closing back"},
        {"next-matching-bracket", {1, 9}, {1, 11}, "inner pair"},
        {"previous-matching-bracket", {1, 9}, {1, 6}, "backwards from an opening bracket"},
        {"next-matching-bracket", {1, 7}, {1, 7}, "not on a bracket"},
        {"top-line", {3, 4}, {0, 0}, ""},
        {"middle-line", {0, 4}, {3, 0}, ""},
        {"bottom-line", {0, 4}, {5, 0}, ""},
        {"cursor-centre-horizontal", {0, 0}, {0, 10}, ""},
        {"history-top", {3, 3}, {0, 0}, ""},
        {"history-bottom", {0, 0}, {5, 4}, "the pane's cursor"},
    };
    for (const Case& c : cases) {
        CopyModeHarness copy(fed_screen(20, 6, kMotionText));
        // The start is column 0 and the rest is walked with cursor-right, which also reaches blank
        // cells behind the text, such as {5, 7} after "last".
        copy.place(c.from.line, 0);
        // Columns past the wide character count positions, not cells.
        const std::uint32_t steps = c.from.line == 4 && c.from.x >= 3 ? c.from.x - 1 : c.from.x;
        for (std::uint32_t i = 0; i < steps; ++i) copy.ok("cursor-right");
        ASSERT_EQ(copy.cursor(), c.from) << c.command << ": " << c.why;
        copy.ok(c.command);
        EXPECT_EQ(copy.cursor(), c.to) << c.command << " from " << c.from.line << "," << c.from.x << ": " << c.why;
    }
}

// Each row gives the cursor line and the top line of the view before and after one command, both
// counted from the oldest line. The view's top has to stay within 0 to 90, and the cursor within
// the 10 rows from the top, so it is pulled along when the view leaves it behind.
TEST(CopyModeMotions, ViewMotionsKeepTheViewOnTheCopy) {
    // 100 lines at 10 rows: H = 90, B = 90, V = 10.
    struct Case {
        const char* command;
        std::uint64_t cursor_before;
        std::uint64_t top_before;
        std::uint64_t cursor_after;
        std::uint64_t top_after;
    };
    const std::vector<Case> cases{
        {"page-up", 95, 90, 85, 80},
        {"page-up", 5, 3, 0, 0},
        {"page-down", 50, 45, 60, 55},
        {"page-down", 97, 88, 99, 90},
        {"halfpage-up", 95, 90, 90, 85},
        {"halfpage-down", 10, 5, 15, 10},
        {"scroll-up", 99, 90, 98, 89},
        {"scroll-up", 95, 90, 95, 89},
        {"scroll-down", 50, 50, 51, 51},
        {"scroll-down", 95, 90, 95, 90},
        {"scroll-top", 40, 35, 40, 40},
        {"scroll-top", 95, 90, 95, 90},
        {"scroll-middle", 40, 35, 40, 35},
        {"cursor-centre-vertical", 42, 35, 42, 37},
        {"scroll-bottom", 40, 40, 40, 31},
        {"cursor-down", 44, 35, 45, 36},
        {"cursor-up", 35, 35, 34, 34},
    };
    for (const Case& c : cases) {
        CopyModeHarness copy(fed_screen(20, 10, numbered_lines(100)));
        // The order matters: the cursor goes to the wanted top line, scroll-top makes that line
        // the first row, and only then does the cursor go to its own line. goto-line counts from 1
        // while the table counts from 0, hence the + 1.
        copy.ok("goto-line", {std::to_string(c.top_before + 1)});
        copy.ok("scroll-top");
        copy.ok("goto-line", {std::to_string(c.cursor_before + 1)});
        // The second goto-line must not have scrolled the view. That holds as long as a row's
        // cursor lies from 0 to 9 lines below its top, which new rows must respect.
        ASSERT_EQ(copy.data().top_line, c.top_before) << c.command;
        copy.ok(c.command);
        EXPECT_EQ(copy.data().cursor_line, c.cursor_after) << c.command << " from " << c.cursor_before;
        EXPECT_EQ(copy.data().top_line, c.top_after) << c.command << " from " << c.cursor_before;
    }
}

// The two gaps lie on either side of the scan's limit. Wrapped at 80 columns, the 1402 characters
// take 18 rows and the 1602 take 21, so both fit on the 24-row screen and only the distance
// between the brackets decides the result.
TEST(CopyModeMotions, BracketsFurtherThanTheScanAreNotFound) {
    const auto with_gap = [](int gap) { return "(" + std::string(static_cast<std::size_t>(gap), 'x') + ")"; };
    for (const auto& [gap, found] : std::vector<std::pair<int, bool>>{{1400, true}, {1600, false}}) {
        CopyModeHarness copy(fed_screen(80, 24, with_gap(gap), 100));
        copy.place(0, 0);
        copy.ok("next-matching-bracket");
        // Only whether the cursor left the opening bracket is checked, not where it landed. The
        // parentheses around CopyPosition{0, 0} are needed because the preprocessor would
        // otherwise split the macro's arguments at the comma inside the braces.
        EXPECT_EQ(copy.cursor() != (CopyPosition{0, 0}), found) << gap;
    }
}

// The commands run on one screen, each from where the one before left the cursor: forward over two
// blank lines to the indented word, back to "end", then to the last letter of that same word.
TEST(CopyModeMotions, WordMotionsCrossBlankLines) {
    CopyModeHarness copy(fed_screen(10, 5, "end\r\n\r\n\r\n  next"));
    copy.place(0, 0);
    copy.ok("next-word");
    EXPECT_EQ(copy.cursor(), (CopyPosition{3, 2}));
    copy.ok("previous-word");
    EXPECT_EQ(copy.cursor(), (CopyPosition{0, 0}));
    copy.ok("next-word-end");
    EXPECT_EQ(copy.cursor(), (CopyPosition{0, 2}));
}

// One harness runs through the whole test, so the mark, the cursor and the view at each step come
// from the steps before. The first jump has to come before set-mark, as it covers the state
// without a mark.
TEST(CopyModeMotions, MarkAndMouse) {
    CopyModeHarness copy(fed_screen(20, 10, numbered_lines(100)));
    // The cursor has not been moved yet, so {99, 7} is where it stands on entry, on the last of
    // the 100 lines.
    copy.ok("jump-to-mark");
    EXPECT_EQ(copy.cursor(), (CopyPosition{99, 7})) << "no mark: nothing moves";
    copy.place(40, 3);
    copy.ok("set-mark");
    copy.ok("history-bottom");
    copy.ok("jump-to-mark");
    EXPECT_EQ(copy.cursor(), (CopyPosition{40, 3}));

    // The scrollbar: the mouse held at its grab offset puts the view at the
    // bottom; with 90 history lines and 10 rows the slider is one row long.
    copy.context.mouse = CopyModeMouseContext{0, 0, 4, 4};
    // The mouse context is set again before each call, as the command takes no arguments and reads
    // the pointer from there.
    copy.ok("scroll-to-mouse");
    EXPECT_EQ(copy.data().top_line, 90u);
    // The view goes from top 40 to top 90, which is 50 lines, and the cursor goes from 40 to 90
    // with it, keeping its row in the view.
    EXPECT_EQ(copy.data().cursor_line, 40u + (90 - 40 + 0)) << "the cursor moves as far as the view";
    copy.context.mouse = CopyModeMouseContext{0, 0, 4, 0};
    copy.ok("scroll-to-mouse");
    EXPECT_EQ(copy.data().top_line, 90u - 40) << "track row 4 of 9: 100 / 10 * 4 lines up";
    copy.context.mouse = CopyModeMouseContext{0, 0, 4, -1};
    copy.ok("scroll-to-mouse");
    EXPECT_EQ(copy.data().top_line, 50u) << "no drag: nothing moves";
}

// With a mouse context, begin-selection serves both the press and each later move of a drag: the
// first call fixes the start and the following ones move only the other end. The mouse context is
// written {x, row}, the reverse of a CopyPosition.
TEST(CopyModeMotions, MouseSelectionKeepsItsStart) {
    CopyModeHarness copy(fed_screen(20, 5, "alpha beta\r\ngamma delta\r\nend"));
    copy.context.mouse = CopyModeMouseContext{2, 0};
    copy.ok("begin-selection");
    EXPECT_EQ(copy.data().selection_start, (CopyPosition{0, 2}));
    copy.context.mouse = CopyModeMouseContext{4, 1};
    copy.ok("begin-selection");
    EXPECT_EQ(copy.cursor(), (CopyPosition{1, 4}));
    EXPECT_EQ(copy.data().selection_start, (CopyPosition{0, 2})) << "the drag goes on";
    EXPECT_EQ(copy.data().selection_end, (CopyPosition{1, 4}));
    // The end is inclusive for a mouse selection: the text runs from the p at {0, 2} through the a
    // at {1, 4}.
    EXPECT_EQ(copy.selection(), "pha beta\ngamma") << "with emacs keys too, the cell under the pointer is taken";
    copy.context.mouse = CopyModeMouseContext{0, 0};
    copy.ok("begin-selection");
    EXPECT_EQ(copy.selection(), "alp") << "dragged back before the start: both ends are taken";
    // Without a mouse context the same command begins at the cursor, which the drag left at {0,
    // 0}. The old selection is cleared first, and one step right then selects column 0 alone, as
    // the cell under the cursor is left out.
    copy.context.mouse.reset();
    copy.ok("clear-selection");
    copy.ok("begin-selection");
    copy.ok("cursor-right");
    EXPECT_EQ(copy.selection(), "a") << "begun from the keys: up to the cursor";
}

// All steps share one harness, so each select-word replaces the selection of the row before, and
// the later blocks rely on the cursor that earlier ones left.
TEST(CopyModeMotions, SelectionCommands) {
    CopyModeHarness copy(fed_screen(20, 5, "one  two::three\r\nline two"));
    struct Case {
        std::uint32_t x;
        std::uint32_t start;
        std::uint32_t end;
        const char* why;
    };
    // In "one  two::three" the spaces are columns 3 and 4 and the colons 8 and 9. From column 12
    // the word is 10 to 14, both ends included, with the cursor on the last cell.
    for (const Case& c : std::vector<Case>{{1, 0, 2, "a word"},
                                           {3, 3, 4, "a run of spaces"},
                                           {8, 8, 9, "a run of separators"},
                                           {12, 10, 14, "the last word"}}) {
        copy.place(0, c.x);
        copy.ok("select-word");
        EXPECT_EQ(copy.data().selection_start, (CopyPosition{0, c.start})) << c.why;
        EXPECT_EQ(copy.cursor(), (CopyPosition{0, c.end})) << c.why;
        EXPECT_EQ(copy.data().selection_mode, CopySelectionMode::Word);
    }

    copy.place(1, 3);
    copy.ok("select-line");
    EXPECT_EQ(copy.data().selection_start, (CopyPosition{1, 0}));
    EXPECT_EQ(copy.engine.summary().selection_mode, CopySelectionMode::Line);
    copy.ok("clear-selection");
    EXPECT_FALSE(copy.engine.summary().selection_present);

    // The selection begins at {1, 3}, as select-line and clear-selection leave the cursor there in
    // the end. The first step makes the end {1, 4}; after stop-selection the second step moves
    // just the cursor, to {1, 5}.
    copy.ok("begin-selection");
    copy.ok("cursor-right");
    copy.ok("stop-selection");
    copy.ok("cursor-right");
    EXPECT_EQ(copy.engine.summary().selection_end, (CopyPosition{1, 4})) << "stopped: the end stays";
    // other-end swaps the start with the cursor, not with the stopped end: the cursor goes to {1,
    // 3} and the start becomes {1, 5}, though the end had stayed at {1, 4}. It also makes the
    // selection follow the cursor again.
    copy.ok("other-end");
    EXPECT_EQ(copy.cursor(), (CopyPosition{1, 3}));
    EXPECT_EQ(copy.data().selection_start, (CopyPosition{1, 5}));
    EXPECT_TRUE(copy.engine.summary().selection_active);

    for (const auto& [word, mode] : std::vector<std::pair<std::string, CopySelectionMode>>{
             {"l", CopySelectionMode::Line}, {"word", CopySelectionMode::Word}, {"c", CopySelectionMode::Character}}) {
        copy.ok("selection-mode", {word});
        EXPECT_EQ(copy.data().selection_mode, mode) << word;
    }
    // This goes through run because the error itself is examined. A refused word must leave the
    // mode set by the last accepted one, Character.
    const auto refused = copy.run("selection-mode", {"x"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "server error: invalid selection mode: x");
    EXPECT_EQ(copy.data().selection_mode, CopySelectionMode::Character);

    copy.ok("rectangle-toggle");
    EXPECT_TRUE(copy.engine.summary().rectangle);
    copy.ok("rectangle-off");
    EXPECT_FALSE(copy.engine.summary().rectangle);
}

}  // namespace
}  // namespace zenk::server

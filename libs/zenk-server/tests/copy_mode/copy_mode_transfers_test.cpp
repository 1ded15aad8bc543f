// The text a selection stands for and the transfers that hand it out.
#include <gtest/gtest.h>

#include "copy_mode_test_support.hpp"

namespace zenk::server {
namespace {

using copy_mode_test::CopyModeHarness;
using copy_mode_test::emacs_context;
using copy_mode_test::fed_screen;
using copy_mode_test::numbered_lines;
using copy_mode_test::vi_context;

// Lines 5 to 7 hold the text under test, line 8 is spaces only.
std::string selection_text_lines() {
    // Five numbered lines and these seven fill the 12 rows of check_selections exactly, so nothing
    // scrolls into the history and a line number is also a screen row. The trailing spaces are
    // written cells, there to show where trimming happens.
    return numbered_lines(5) + "\r\nabcdef   \r\nsecond  \r\nxyz\r\n        \r\n0123456789abcdef\r\n01234\r\n0123456789abcdef";
}

struct SelectionCase {
    const char* why;
    bool vi;
    // The x of both positions is what place() takes: steps to the right, which differ from columns
    // on lines with wide characters.
    CopyPosition from;
    CopyPosition to;
    const char* mode;  // for selection-mode, or nothing
    bool rectangle;
    std::string text;
};

// Each case on a 30x12 screen fed `output`: the selection from `from` to
// `to` copies `text`.
void check_selections(const std::string& output, const std::vector<SelectionCase>& cases) {
    for (const SelectionCase& c : cases) {
        CopyModeHarness copy(fed_screen(30, 12, output), c.vi ? vi_context() : emacs_context());
        copy.place(c.from.line, c.from.x);
        // The anchor is set where the cursor stands, so this has to come between the two moves.
        // Mode and rectangle are set before the second move takes the other end to its place.
        copy.ok("begin-selection");
        if (c.mode) copy.ok("selection-mode", {c.mode});
        if (c.rectangle) copy.ok("rectangle-on");
        copy.place(c.to.line, c.to.x);
        EXPECT_EQ(copy.selection(), c.text) << c.why;
    }
}

TEST(CopyModeTransfers, SelectionTexts) {
    const std::vector<SelectionCase> cases{
        {"emacs keys leave the last character out", false, {5, 2}, {7, 0}, nullptr, false, "cdef\nsecond\n"},
        {"vi keys take it", true, {5, 2}, {7, 0}, nullptr, false, "cdef\nsecond\nx"},
        {"vi keys, a space there trims away", true, {6, 2}, {8, 0}, nullptr, false, "cond\nxyz\n"},
        {"made upwards: the same text", false, {7, 0}, {5, 2}, nullptr, false, "cdef\nsecond\n"},
        {"one line keeps its spaces", true, {5, 4}, {5, 8}, nullptr, false, "ef   "},
        {"one line, emacs", false, {5, 4}, {5, 8}, nullptr, false, "ef  "},
        {"emacs, both ends on one cell", false, {5, 4}, {5, 4}, nullptr, false, ""},
        {"word mode takes the last character", false, {5, 2}, {6, 1}, "word", false, "cdef\nse"},
        {"line mode takes whole lines", false, {5, 2}, {6, 1}, "line", false, "abcdef\nsecond"},
        {"rectangle, columns 3 to 10 with spaces", false, {9, 10}, {11, 3}, nullptr, true,
         "3456789a\n34      \n3456789a"},
        {"rectangle in line mode is line mode", false, {9, 10}, {10, 3}, "line", true, "0123456789abcdef\n01234"},
    };
    check_selections(selection_text_lines(), cases);
}

// Lines 2 and 3 are one line of 40 characters that the terminal wrapped at
// 30 columns; line 4 follows it.
TEST(CopyModeTransfers, AWrappedLineIsCopiedWithoutABreakWhereItWrapped) {
    const std::string long_line = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    // Row 2 holds the first 30 characters, up to the 3, and row 3 the other ten. From column 25 of
    // row 2 to column 5 of row 3 emacs keys give z0123 and then 45678, leaving out the 9 at column
    // 5. Only the rectangle puts a line break between the two rows.
    const std::vector<SelectionCase> cases{
        {"vi keys over the wrap", true, {2, 0}, {4, 3}, nullptr, false, long_line + "\nnext"},
        {"emacs keys over the wrap", false, {2, 25}, {3, 5}, nullptr, false, "z012345678"},
        {"line mode", false, {2, 5}, {3, 0}, "line", false, long_line},
        {"a rectangle keeps its rows", false, {2, 0}, {3, 3}, nullptr, true, "abcd\n4567"},
    };
    check_selections(numbered_lines(2) + "\r\n" + long_line + "\r\nnext", cases);
}

// A wide character that does not fit in the last column wraps whole and
// leaves that column unwritten: the copy joins the line without a space
// there. Line 2 is 29 letters and the unwritten column, line 3 the wide
// characters.
TEST(CopyModeTransfers, AWideCharacterWrappedWholeLeavesNoSpaceInTheCopy) {
    const std::string letters(29, 'a');
    // A step to the right passes a whole wide character, so {3, 1} is the second of them. In the
    // last case 27 steps on row 3 are two over the wide characters, to column 4, and 25 more, to
    // column 29. The rectangle thus spans columns 27 to 29: two letters and the unwritten column,
    // which is a space here, then three blanks on row 3.
    const std::vector<SelectionCase> cases{
        {"vi keys over the wrap", true, {2, 0}, {3, 1}, nullptr, false, letters + "中文"},
        {"emacs keys over the wrap", false, {2, 27}, {3, 1}, nullptr, false, "aa中"},
        {"line mode", false, {2, 5}, {3, 0}, "line", false, letters + "中文"},
        {"a rectangle keeps its columns", false, {2, 27}, {3, 27}, nullptr, true, "aa \n   "},
    };
    check_selections(numbered_lines(2) + "\r\n" + letters + "中文\r\nnext", cases);
}

TEST(CopyModeTransfers, LineAndEndOfLineTexts) {
    CopyModeHarness copy(fed_screen(30, 12, selection_text_lines()));
    copy.place(8, 3);
    // Copying a line needs no selection. The text is trimmed at its end and then gets a line
    // break, so spaces alone leave just the break.
    EXPECT_EQ(copy.ok("copy-line").transfer->data, "\n") << "a line of spaces";
    copy.place(6, 2);
    EXPECT_EQ(copy.ok("copy-line").transfer->data, "second\n");
    EXPECT_EQ(copy.ok("copy-end-of-line").transfer->data, "cond\n");
    EXPECT_EQ(copy.ok("copy-selection").transfer->data, "") << "no selection: an empty transfer";
}

TEST(CopyModeTransfers, WordsDecideThePipeAndTheBuffer) {
    using Target = std::optional<CopyBufferTarget>;
    const Target automatic = CopyBufferTarget{CopyBufferAutomatic{}};
    const auto named = [](std::string name) { return Target{CopyBufferTarget{CopyBufferNamed{std::move(name)}}}; };
    struct Case {
        const char* command;
        std::vector<std::string> words;
        std::optional<std::string> pipe;
        Target target;
        bool cancel;
        // Commands that copy a line or the rest of it leave the selection alone even when they
        // cancel; the others drop it unless they are the no-clear form.
        bool selection_kept;
    };
    // -P removes the buffer target even if a name follows, and can be joined with -C. One -- in
    // front does not stop -P from being a flag; after a second -- it is the buffer's name.
    // copy-line and copy-end-of-line accept -P but still choose a buffer, while their piping forms
    // obey it. pipe reads -P as the command to run. An empty command or buffer name counts as none
    // given.
    const std::vector<Case> cases{
        {"copy-selection", {}, std::nullopt, automatic, false, false},
        {"copy-selection", {"buf"}, std::nullopt, named("buf"), false, false},
        {"copy-selection", {"-CP", "buf"}, std::nullopt, std::nullopt, false, false},
        {"copy-selection", {"--", "-P"}, std::nullopt, std::nullopt, false, false},
        {"copy-selection", {"--", "--", "-P"}, std::nullopt, named("-P"), false, false},
        {"copy-selection-no-clear", {"-C"}, std::nullopt, automatic, false, true},
        {"copy-selection-and-cancel", {}, std::nullopt, automatic, true, false},
        {"copy-pipe", {"cat >f", ""}, "cat >f", automatic, false, false},
        {"copy-pipe", {"-P", "cat >f"}, "cat >f", std::nullopt, false, false},
        {"copy-pipe", {"", "buf"}, std::nullopt, named("buf"), false, false},
        {"copy-pipe-no-clear", {"cmd"}, "cmd", automatic, false, true},
        {"copy-pipe-and-cancel", {"cmd"}, "cmd", automatic, true, false},
        {"pipe", {"-P"}, "-P", std::nullopt, false, false},
        {"pipe", {""}, std::nullopt, std::nullopt, false, false},
        {"pipe-no-clear", {"cmd"}, "cmd", std::nullopt, false, true},
        {"pipe-and-cancel", {}, std::nullopt, std::nullopt, true, false},
        {"copy-line", {"-P"}, std::nullopt, automatic, false, true},
        {"copy-line-and-cancel", {"buf"}, std::nullopt, named("buf"), true, true},
        {"copy-pipe-line", {"-P", "cmd", "buf"}, "cmd", std::nullopt, false, true},
        {"copy-pipe-line-and-cancel", {"cmd", "buf"}, "cmd", named("buf"), true, true},
        {"copy-end-of-line", {"-P", "buf"}, std::nullopt, named("buf"), false, true},
        {"copy-end-of-line-and-cancel", {}, std::nullopt, automatic, true, true},
        {"copy-pipe-end-of-line", {"cmd"}, "cmd", automatic, false, true},
        {"copy-pipe-end-of-line-and-cancel", {"-P", "cmd"}, "cmd", std::nullopt, true, true},
    };
    for (const Case& c : cases) {
        CopyModeHarness copy(fed_screen(20, 4, "some text"));
        copy.place(0, 0);
        copy.ok("begin-selection");
        copy.ok("next-word-end");
        const CopyModeCommandOutcome outcome = copy.ok(c.command, c.words);
        ASSERT_TRUE(outcome.transfer) << c.command;
        EXPECT_EQ(outcome.transfer->pipe_command, c.pipe) << c.command;
        EXPECT_EQ(outcome.transfer->target, c.target) << c.command;
        EXPECT_FALSE(outcome.transfer->append) << c.command;
        EXPECT_EQ(outcome.cancel, c.cancel) << c.command;
        EXPECT_EQ(copy.engine.summary().selection_present, c.selection_kept) << c.command;
    }
}

TEST(CopyModeTransfers, AppendSelectionTargetsTheTopBuffer) {
    CopyModeHarness copy(fed_screen(20, 4, "some text"));
    copy.place(0, 0);
    copy.ok("begin-selection");
    copy.ok("next-word-end");
    const CopyModeCommandOutcome outcome = copy.ok("append-selection-and-cancel");
    // next-word-end stops on the e in column 3, which emacs keys leave out, so the text is som.
    EXPECT_EQ(outcome.transfer, (CopyModeTransfer{"som", std::nullopt, CopyBufferTarget{CopyBufferTop{}}, true}));
    EXPECT_TRUE(outcome.cancel);
    EXPECT_FALSE(copy.engine.summary().selection_present);
}

TEST(CopyModeTransfers, TooManyWordsAreRefusedBeforeAnythingIsChosen) {
    struct Case {
        const char* command;
        std::vector<std::string> words;
        const char* error;
        bool selection_kept;
    };
    // Flags do not count as words: -P a b is two words against a limit of one. The message names
    // the command without its -no-clear or -and-cancel ending, and the piping line forms also lose
    // the pipe from their name, though their limit is 2. A refused append-selection has already
    // dropped the selection, while the other refusals leave it.
    const std::vector<Case> cases{
        {"copy-selection", {"a", "b"}, "copy-selection accepts at most 1 argument", true},
        {"copy-selection-no-clear", {"-P", "a", "b"}, "copy-selection accepts at most 1 argument", true},
        {"copy-pipe", {"a", "b", "c"}, "copy-pipe accepts at most 2 arguments", true},
        {"pipe", {"a", "b"}, "pipe accepts at most 1 argument", true},
        {"copy-line", {"a", "b"}, "copy-line accepts at most 1 argument", true},
        {"copy-pipe-line", {"a", "b", "c"}, "copy-line accepts at most 2 arguments", true},
        {"copy-end-of-line-and-cancel", {"a", "b"}, "copy-end-of-line accepts at most 1 argument", true},
        {"copy-pipe-end-of-line", {"a", "b", "c"}, "copy-end-of-line accepts at most 2 arguments", true},
        {"append-selection", {"x"}, "append-selection does not accept extra arguments", false},
        {"append-selection-and-cancel", {"x"}, "append-selection does not accept extra arguments", false},
    };
    for (const Case& c : cases) {
        CopyModeHarness copy(fed_screen(20, 4, "some text"));
        copy.ok("begin-selection");
        // This calls run and not ok, because ok reports a refused command as a test failure.
        const auto refused = copy.run(c.command, c.words);
        ASSERT_FALSE(refused) << c.command;
        EXPECT_EQ(refused.error().kind(), proto::ZenkError::Kind::Server);
        EXPECT_EQ(refused.error().text(), c.error);
        EXPECT_EQ(copy.engine.summary().selection_present, c.selection_kept) << c.command;
    }
}

}  // namespace
}  // namespace zenk::server

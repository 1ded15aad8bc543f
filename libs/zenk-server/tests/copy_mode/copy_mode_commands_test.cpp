// The copy-mode command table: names, view mode, leaving copy mode, the
// commands with their own words, and the error texts.
#include <gtest/gtest.h>

#include "copy_mode_test_support.hpp"

namespace zenk::server {
namespace {

using copy_mode_test::CopyModeHarness;
using copy_mode_test::fed_screen;
using copy_mode_test::numbered_lines;

// Every command, and whether view mode allows it.
const std::vector<std::pair<std::string, bool>>& all_commands() {
    // Built on the first call and shared by both loops below. They visit just the rows listed
    // here, so a new command needs a row to be covered, with its flag matching what the engine
    // does in view mode.
    static const std::vector<std::pair<std::string, bool>> commands{
        {"append-selection", false}, {"append-selection-and-cancel", false}, {"back-to-indentation", true},
        {"begin-selection", false}, {"bottom-line", true}, {"cancel", true},
        {"cancel-or-clear-selection", false}, {"clear-selection", false}, {"copy-end-of-line", false},
        {"copy-end-of-line-and-cancel", false}, {"copy-line", false}, {"copy-line-and-cancel", false},
        {"copy-pipe", false}, {"copy-pipe-and-cancel", false}, {"copy-pipe-end-of-line", false},
        {"copy-pipe-end-of-line-and-cancel", false}, {"copy-pipe-line", false}, {"copy-pipe-line-and-cancel", false},
        {"copy-pipe-no-clear", false}, {"copy-selection", false}, {"copy-selection-and-cancel", false},
        {"copy-selection-no-clear", false}, {"cursor-centre-horizontal", true}, {"cursor-centre-vertical", true},
        {"cursor-down", true}, {"cursor-down-and-cancel", true}, {"cursor-left", true},
        {"cursor-right", true}, {"cursor-up", true}, {"end-of-buffer", false},
        {"end-of-line", true}, {"goto-line", true}, {"halfpage-down", true},
        {"halfpage-down-and-cancel", true}, {"halfpage-up", true}, {"history-bottom", true},
        {"history-top", true}, {"jump-again", false}, {"jump-backward", false},
        {"jump-forward", false}, {"jump-reverse", false}, {"jump-to-backward", false},
        {"jump-to-forward", false}, {"jump-to-mark", true}, {"middle-line", true},
        {"next-matching-bracket", true}, {"next-paragraph", true}, {"next-prompt", true},
        {"next-space", true}, {"next-space-end", true}, {"next-word", true},
        {"next-word-end", true}, {"other-end", false}, {"page-down", true},
        {"page-down-and-cancel", true}, {"page-up", true}, {"pipe", false},
        {"pipe-and-cancel", false}, {"pipe-no-clear", false}, {"previous-matching-bracket", true},
        {"previous-paragraph", true}, {"previous-prompt", true}, {"previous-space", true},
        {"previous-word", true}, {"rectangle-off", false}, {"rectangle-on", false},
        {"rectangle-toggle", false}, {"refresh-from-pane", true}, {"scroll-bottom", true},
        {"scroll-down", true}, {"scroll-down-and-cancel", true}, {"scroll-exit-off", false},
        {"scroll-exit-on", false}, {"scroll-exit-toggle", false}, {"scroll-middle", true},
        {"scroll-to-mouse", true}, {"scroll-top", true}, {"scroll-up", true},
        {"search-again", false}, {"search-backward", false}, {"search-backward-incremental", false},
        {"search-backward-text", false}, {"search-forward", false}, {"search-forward-incremental", false},
        {"search-forward-text", false}, {"search-reverse", false}, {"select-line", false},
        {"select-word", false}, {"selection-mode", false}, {"set-mark", true},
        {"start-of-buffer", false}, {"start-of-line", true}, {"stop-selection", false},
        {"toggle-position", true}, {"top-line", true},
    };
    return commands;
}

// Words every command accepts.
std::vector<std::string> fitting_words(const std::string& name) {
    // The searches need a text to look for, except the two that repeat the previous search.
    if (name.starts_with("search") && name != "search-again" && name != "search-reverse") return {"x"};
    // The same split for jumps: "jump-to-forward" needs a character, while "jump-again" and
    // "jump-reverse" reuse the last one and "jump-to-mark" goes to a stored position.
    if (name.starts_with("jump-") && name != "jump-again" && name != "jump-reverse" && name != "jump-to-mark") {
        return {"x"};
    }
    if (name == "goto-line") return {"3"};
    if (name == "selection-mode") return {"line"};
    // The remaining commands run without words, including the copy and pipe commands, whose words
    // are optional.
    return {};
}

TEST(CopyModeCommands, EveryNameOfTheTableAndNothingElse) {
    for (const auto& [name, in_view_mode] : all_commands()) {
        // A new harness for each name, because commands such as "cancel" or "scroll-exit-on" would
        // otherwise influence the ones after them.
        CopyModeHarness copy(fed_screen(20, 5, numbered_lines(40)));
        // This checks acceptance and not effect: "jump-again" must succeed even though there is no
        // earlier jump to repeat.
        EXPECT_TRUE(copy.run(name, fitting_words(name))) << name;
    }
    // Near misses show that names are matched whole and exactly: wrong case, a trailing space, a
    // bare prefix and an extended name are all refused.
    for (const char* name : {"", "Cancel", "cancel ", "copy-selection-and", "scroll", "search-forward-regex"}) {
        CopyModeHarness copy(fed_screen(20, 5, "x"));
        const auto refused = copy.run(name);
        // The assertion has to stop the test here, since error() may be read only from a failed
        // result.
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error(), proto::ZenkError::server("unknown copy-mode command: " + std::string(name)));
    }
}

TEST(CopyModeCommands, ViewModeRunsOnlyWhatItAllows) {
    for (const auto& [name, in_view_mode] : all_commands()) {
        if (in_view_mode) continue;
        // The last argument opens the harness in view mode.
        CopyModeHarness copy(fed_screen(20, 5, "some text here"), copy_mode_test::emacs_context(), true);
        const CopyModeSummary before = copy.engine.summary();
        // Fitting words are passed so that a command is ignored because of the mode and not
        // because its arguments were wrong.
        const auto outcome = copy.run(name, fitting_words(name));
        ASSERT_TRUE(outcome) << name;
        // A default outcome means that the command neither transferred text nor asked to leave;
        // the unchanged cursor and search state show that it did not run halfway.
        EXPECT_EQ(*outcome, CopyModeCommandOutcome{}) << name;
        EXPECT_EQ(copy.engine.summary().cursor_x, before.cursor_x) << name;
        EXPECT_EQ(copy.engine.summary().search_present, before.search_present) << name;
    }
    CopyModeHarness view(fed_screen(20, 5, numbered_lines(40)), copy_mode_test::emacs_context(), true);
    EXPECT_EQ(view.ok("copy-selection"), CopyModeCommandOutcome{}) << "no transfer";
    // Outside view mode the same kind of name is an error, so in view mode the check of the mode
    // has to come before the refusal of unknown names.
    EXPECT_EQ(view.ok("no-such-command"), CopyModeCommandOutcome{}) << "unknown names are ignored too";
    view.ok("page-up");
    // The view starts at the bottom with position 0, and one page on this five-row screen scrolls
    // it by 5.
    EXPECT_EQ(view.engine.summary().scroll_position, 5u);
    EXPECT_TRUE(view.engine.summary().view_mode);
}

TEST(CopyModeCommands, ALeadingDoubleDashIsDropped) {
    // With and without the "--" the pattern must come out as "-x", which also shows that a word
    // starting with a dash is not mistaken for an option.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"--", "-x"}, std::vector<std::string>{"-x"}}) {
        CopyModeHarness copy(fed_screen(20, 5, "a -x b"));
        copy.ok("search-forward", words);
        EXPECT_EQ(copy.data().search_pattern, "-x");
        EXPECT_EQ(copy.engine.summary().search_count, 1u);
    }
}

TEST(CopyModeCommands, WhenCommandsLeaveCopyMode) {
    // One starting situation and whether the command then asks to leave. The three flags after the
    // command are turned into setup commands by the loop below.
    struct Case {
        const char* command;
        bool at_bottom;       // the view starts at the bottom (else at the top)
        bool exit_on_scroll;
        bool selection;
        bool cancel;
    };
    // Two rules show in these rows. The plain downward commands leave only when exit-on-scroll is
    // set and the view is already at the bottom, while the "-and-cancel" forms leave at the bottom
    // even without it. A selection makes "cancel-or-clear-selection" clear first and stay.
    const std::vector<Case> cases{
        {"cancel", false, false, false, true},
        {"cancel-or-clear-selection", true, false, false, true},
        {"cancel-or-clear-selection", true, false, true, false},
        {"copy-selection-and-cancel", false, false, true, true},
        {"scroll-down", true, true, false, true},
        {"scroll-down", true, false, false, false},
        {"scroll-down", false, true, false, false},
        {"page-down", true, true, false, true},
        {"halfpage-down", true, true, false, true},
        {"page-down-and-cancel", true, false, false, true},
        {"halfpage-down-and-cancel", false, false, false, false},
        {"scroll-down-and-cancel", true, false, false, true},
        {"page-up", true, true, false, false},
    };
    for (const Case& c : cases) {
        // Forty lines on five rows leave 35 lines above the view, so from the top a half page down
        // still ends far from the bottom.
        CopyModeHarness copy(fed_screen(20, 5, numbered_lines(40)));
        // The harness starts at the bottom, so only the other cases need a move. It comes before
        // the remaining setup so that the selection begins where the command will run.
        if (!c.at_bottom) copy.ok("history-top");
        if (c.exit_on_scroll) copy.ok("scroll-exit-on");
        if (c.selection) copy.ok("begin-selection");
        EXPECT_EQ(copy.ok(c.command).cancel, c.cancel) << c.command << (c.at_bottom ? " at the bottom" : " at the top");
    }
    // cursor-down-and-cancel leaves only when it cannot move (the last line
    // is visible, so the view is then at the bottom).
    CopyModeHarness copy(fed_screen(20, 5, numbered_lines(40)));
    // One line up gives the first cursor-down-and-cancel room to move back down; the second finds
    // the cursor on the last line and leaves.
    copy.ok("cursor-up");
    EXPECT_FALSE(copy.ok("cursor-down-and-cancel").cancel) << "it moved";
    EXPECT_TRUE(copy.ok("cursor-down-and-cancel").cancel);
    // Leaving is only reported in the outcome, so the engine still takes commands after it.
    // Exit-on-scroll starts off, and one toggle turns it on.
    copy.ok("scroll-exit-toggle");
    EXPECT_TRUE(copy.data().exit_on_scroll);
    copy.ok("toggle-position");
    // The position is shown at first, so a single toggle hides it.
    EXPECT_FALSE(copy.engine.show_position());
}

TEST(CopyModeCommands, GotoLine) {
    // The word as typed counts lines from 1, while the expected line counts from 0.
    struct Case {
        const char* word;
        std::uint64_t line;
    };
    // 0 and 1 both mean the first line, "+5" is read as 5 and gives index 4, and anything beyond
    // the 40 lines is held at index 39 instead of being refused.
    for (const Case& c : std::vector<Case>{{"0", 0}, {"1", 0}, {"+5", 4}, {"40", 39}, {"41", 39}, {"99999", 39}}) {
        CopyModeHarness copy(fed_screen(20, 5, numbered_lines(40)));
        // Unlike the commands that refuse surplus words, goto-line uses the first and passes over
        // the rest.
        copy.ok("goto-line", {c.word, "ignored"});
        EXPECT_EQ(copy.cursor().line, c.line) << c.word;
        EXPECT_LE(copy.data().top_line, c.line);
        // Together with the check above, this places the line within the five rows from top_line
        // to top_line + 4.
        EXPECT_GT(copy.data().top_line + 5, c.line) << "visible";
    }
    // The second line starts with a character two columns wide. The literal is split after its
    // last byte because a hex escape would otherwise take in the following "c" and "d" as further
    // digits.
    CopyModeHarness copy(fed_screen(20, 5, "ab\r\n\xE4\xB8\xAD" "cd"));
    // Column 1 is an ordinary cell on the first line, but on the second it is the right half of
    // the wide character, so the cursor has to move back to column 0.
    copy.place(0, 1);
    copy.ok("goto-line", {"2"});
    EXPECT_EQ(copy.cursor(), (CopyPosition{1, 0})) << "the column taken to its owner";
}

TEST(CopyModeCommands, PromptLines) {
    core::Screen screen = fed_screen(20, 6, "$ one\r\nout\r\n$ two\r\nout\r\nout\r\n$ three");
    // Marks rows 0, 2 and 5 as prompt lines by hand. The six lines fit the six rows, so with no
    // history the row numbers are also the line numbers used below.
    for (const std::uint32_t row : {0u, 2u, 5u}) screen.grid().line_mut(row).flags |= 0x08;
    // The harness takes the screen over, so the marks have to be set before this.
    CopyModeHarness copy(std::move(screen));
    copy.place(2, 3);
    copy.ok("previous-prompt");
    // The current line counts as a match, so only the column changes, from 3 to 0.
    EXPECT_EQ(copy.cursor(), (CopyPosition{2, 0})) << "on a prompt line without -o: stays";
    copy.ok("previous-prompt", {"-o"});
    EXPECT_EQ(copy.cursor(), (CopyPosition{0, 0}));
    copy.ok("previous-prompt", {"-o"});
    EXPECT_EQ(copy.cursor(), (CopyPosition{0, 0})) << "line 0 itself";
    copy.ok("next-prompt", {"-o"});
    EXPECT_EQ(copy.cursor(), (CopyPosition{2, 0}));
    copy.ok("next-prompt");
    EXPECT_EQ(copy.cursor(), (CopyPosition{2, 0}));
    copy.place(3, 1);
    copy.ok("next-prompt");
    EXPECT_EQ(copy.cursor(), (CopyPosition{5, 0}));

    CopyModeHarness plain(fed_screen(20, 6, "$ one\r\nout"));
    plain.ok("previous-prompt");
    EXPECT_EQ(plain.cursor(), (CopyPosition{1, 3})) << "the emulator marks no prompt: nothing moves";
}

TEST(CopyModeCommands, RefusalsAndTheirTexts) {
    // The expected text is the bare message; ZenkError::server wraps it before the comparison.
    struct Case {
        const char* command;
        std::vector<std::string> words;
        const char* error;
    };
    // The texts name the family and not the exact command, so "jump-forward" and "jump-backward"
    // both speak of "jump". A lone "--" is dropped first and so counts as no argument. The row of
    // twenty nines is too large even for 64 bits and fails in parsing, whereas 99999 in the test
    // above parses and is then held at the last line.
    const std::vector<Case> cases{
        {"search-forward", {}, "search expects one argument"},
        {"search-backward-text", {"a", "b"}, "search accepts at most 1 argument"},
        {"search-forward-incremental", {"a", "b"}, "incremental-search accepts at most 1 argument"},
        {"search-backward-incremental", {}, "incremental-search expects one argument"},
        {"goto-line", {}, "goto-line expects a line"},
        {"goto-line", {"--"}, "goto-line expects a line"},
        {"goto-line", {"99999999999999999999"},
         "invalid line number '99999999999999999999': number too large to fit in target type"},
        {"goto-line", {""}, "invalid line number '': cannot parse integer from empty string"},
        {"goto-line", {"-1"}, "invalid line number '-1': invalid digit found in string"},
        {"goto-line", {"+"}, "invalid line number '+': invalid digit found in string"},
        {"goto-line", {"1x"}, "invalid line number '1x': invalid digit found in string"},
        {"selection-mode", {"x"}, "invalid selection mode: x"},
        {"selection-mode", {}, "selection-mode expects one argument"},
        {"jump-forward", {""}, "jump command expects a non-empty character"},
        {"jump-to-backward", {}, "jump expects one argument"},
        {"jump-backward", {"a", "b"}, "jump accepts at most 1 argument"},
        {"copy-pipe", {"a", "b", "c"}, "copy-pipe accepts at most 2 arguments"},
        {"copy-line", {"a", "b"}, "copy-line accepts at most 1 argument"},
        {"append-selection", {"a"}, "append-selection does not accept extra arguments"},
    };
    for (const Case& c : cases) {
        CopyModeHarness copy(fed_screen(20, 5, numbered_lines(40)));
        // Leaves a pattern, matches and a moved cursor behind, so that a refused command which had
        // already begun to work would show up in the comparison below.
        copy.ok("search-forward", {"line 3"});
        copy.ok("jump-forward", {"e"});
        // Taken after the setup, so the comparison covers the refused command alone.
        const CopyModeSummary before = copy.engine.summary();
        const auto refused = copy.run(c.command, c.words);
        ASSERT_FALSE(refused) << c.command;
        EXPECT_EQ(refused.error(), proto::ZenkError::server(c.error)) << c.command;
        const CopyModeSummary after = copy.engine.summary();
        EXPECT_EQ(after.cursor_line, before.cursor_line) << c.command;
        EXPECT_EQ(after.cursor_x, before.cursor_x) << c.command;
        EXPECT_EQ(after.search_pattern, before.search_pattern) << c.command;
        EXPECT_EQ(after.search_count, before.search_count) << c.command;
        EXPECT_EQ(after.scroll_position, before.scroll_position) << c.command;
    }
}

}  // namespace
}  // namespace zenk::server

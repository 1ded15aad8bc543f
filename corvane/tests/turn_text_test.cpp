/*
 * Checks the helpers that read an agent's terminal screen as text: signs that a turn has ended or
 * the agent is idle, commands it listed, the turn's answer without the prompt echo, and the
 * merging or diffing of successive snapshots. The helpers are called on literal strings, so no
 * terminal is needed, and the table loops print a case's name or input on failure.
 */
#include "corvane/runner/turn_text.hpp"

#include <gtest/gtest.h>

namespace corvane::inbox {
namespace {

TEST(CompletionMarker, NeedsWordsAndTwoRules) {
    // A rule must stand on both sides of the words. Light and heavy line characters both count,
    // but a single leading rule does not suffice.
    EXPECT_TRUE(contains_codex_completion_marker("text\n─ Worked for 12s ─────\n"));
    EXPECT_TRUE(contains_codex_completion_marker("━Worked for 1m 2s━"));
    EXPECT_FALSE(contains_codex_completion_marker("It Worked for me\n"));
    EXPECT_FALSE(contains_codex_completion_marker("──────\n"));
    EXPECT_FALSE(contains_codex_completion_marker("─ Worked for 3s\n"));
}

TEST(IdlePrompt, Table) {
    struct Case {
        const char* screen;
        bool idle;
    } cases[] = {
        {"answer\n› \n  gpt-5.5 high · 80% left\n", true},
        {"answer\n› \n  gpt-5.5 high · esc to interrupt\n", false},
        {"Workingman's blues\n› \n  gpt-5.5\n", false},  // "Working" inside a word counts
        {"› \n  claude-opus\n", false},                    // no gpt- model
        {"x › \n  gpt-5.5\n", false},                      // the prompt must lead its line
    };
    for (const auto& c : cases) EXPECT_EQ(contains_codex_idle_prompt(c.screen), c.idle) << c.screen;
}

TEST(CommandEvents, Table) {
    // Order and duplicates are kept, so "make test" comes out twice. An indented bullet counts and
    // trailing blanks go; a bare "Ran", other verbs and a "-" bullet yield nothing.
    EXPECT_EQ(extract_persistent_command_events("• Ran make test\n  • Read src/main.rs  \n• Edited a.cc, b.cc\n"
                                                "• Explored\n  └ docs\n• Ran   \n• Wrote x\n- Ran ls\n• Ran make test\n"),
              (std::vector<std::string>{"make test", "src/main.rs", "a.cc, b.cc", "make test"}));
}

TEST(TurnText, DropsBaselineAndPromptEcho) {
    struct Case {
        const char* name;
        const char* current;
        const char* baseline;
        const char* typed;
        const char* answer;
    } cases[] = {
        {"unchanged screen", "a\nb", "a\nb", "hi", ""},
        {"baseline prefix removed", "banner\nold\nnew answer", "banner\nold", "hi", "new answer"},
        {"redrawn screen keeps all but echo", "other\nbanner\nhi\nYou said hi\nreply", "banner", "hi",
         "other\nbanner\nreply"},
        {"multi-line prompt echo", "line one\nline two of the prompt\nok", "",
         "line one\nline two of the prompt\nline three", "ok"},
        {"rewrapped echo", "please refactor the\nparser module now\nDone.", "",
         "please refactor the parser module now", "Done."},
        {"queued echo", "fix the tests\nfixed", "", "/queue fix the tests", "fixed"},
        {"short answer inside prompt stays", "ok", "", "is it ok to merge", "ok"},
        {"git status lines inside prompt dropped", "m src/a.rs\nanswer", "", "status: M src/a.rs", "answer"},
    };
    // The baseline goes only as a leading prefix: in the redrawn screen "banner" is no longer
    // first, so it stays, while "hi" and "You said hi" go as echo. Being part of the prompt is not
    // enough to drop a line, or the answer "ok" would vanish.
    for (const auto& c : cases) EXPECT_EQ(extract_turn_text(c.current, c.baseline, c.typed), c.answer) << c.name;
}

TEST(PromptEcho, Normalizes) {
    EXPECT_EQ(normalize_prompt_echo_text("  Fix\tTHE\x01\n  bug  "), "fix the bug");
    // Only the escape byte is removed; the printable rest of the sequence stays.
    EXPECT_EQ(normalize_prompt_echo_text("\x1b[1m"), "[1m");
}

TEST(MergeSnapshot, Table) {
    struct Case {
        const char* previous;
        const char* next;
        const char* merged;
    } cases[] = {
        {"a\nb\nc", "b\nc\nd", "a\nb\nc\nd"},
        {"a\nb", "a\nb\nc", "a\nb\nc"},
        {"abc", "xyz", "abc\nxyz"},
        {"", "new", "new"},
        {"old", "  ", "old"},
        {"a\nb\nc", "b", "a\nb\nc"},
    };
    // Overlap is matched by whole lines: "b, c" ends the first screen and starts the second, so
    // only "d" is appended.
    for (const auto& c : cases) EXPECT_EQ(merge_terminal_snapshot(c.previous, c.next), c.merged) << c.previous;
}

TEST(LineDelta, Table) {
    struct Case {
        const char* previous;
        const char* next;
        const char* delta;
    } cases[] = {
        {"a\nb", "a\nb\nc\nd", "c\nd"},
        {"a\nb\nc", "a\nb", ""},
        {"x\na\nb", "a\nb\nc", "c"},
        {"one", "two", "two"},
        {"", "first", "first"},
        {"same", "same", ""},
        {"partial li", "partial line", "ne"},
        {"a  \nb", "a\nb\nc", "c"},  // trailing blanks do not count as a change
    };
    // A last line that grew yields just its new characters, "ne" here; a screen that only lost
    // lines yields nothing.
    for (const auto& c : cases) EXPECT_EQ(changed_line_delta(c.previous, c.next), c.delta) << c.previous;
}

}  // namespace
}  // namespace corvane::inbox

/*
 * Pins down the rules that turn a captured terminal screen into plain answer text and read its
 * state. They cover escape removal, the recognition of spinners, update notices and busy screens,
 * the model and directory labels, and the full cleaning that drops interface lines and repeats.
 * The cases share no state: each passes literal text to a function and compares the result.
 */
#include "corvane/runner/screen_text.hpp"

#include <gtest/gtest.h>

namespace corvane::inbox {
namespace {

TEST(StripAnsi, RemovesCsiKeepsOtherEscapes) {
    EXPECT_EQ(strip_ansi("\x1b[1;32mok\x1b[0m"), "ok");
    EXPECT_EQ(strip_ansi("\x1b]0;title\x07x"), "\x1b]0;title\x07x");  // OSC stays
    // Private parameters ("?25l") and a blank before the final letter ("2 q") belong to a CSI
    // sequence too. One without a final letter is not complete and stays in the text.
    EXPECT_EQ(strip_ansi("a\x1b[?25lb\x1b[2 qc"), "abc");
    EXPECT_EQ(strip_ansi("lone \x1b and unfinished \x1b[12"), "lone \x1b and unfinished \x1b[12");
}

TEST(SpinnerAndNotices, Table) {
    // Noise needs at least one spinner glyph and nothing else but blanks, so an empty-looking line
    // does not count.
    EXPECT_TRUE(is_terminal_spinner_noise("  ⠋ ⠙  "));
    EXPECT_FALSE(is_terminal_spinner_noise("⠋ Working"));
    EXPECT_FALSE(is_terminal_spinner_noise("   "));
    EXPECT_TRUE(is_codex_self_update_notice("⠋ Updating Codex via npm install -g @openai/codex"));
    EXPECT_FALSE(is_codex_self_update_notice("Updating Codex via brew"));
}

// "Working" counts at the start of a line, also after a spinner or bullet and once styling is
// stripped, but not in the middle of a sentence.
TEST(MaintenanceActivity, Table) {
    struct Case {
        const char* screen;
        bool busy;
    } cases[] = {
        {"answer\n⠹\n", true},
        {"⠙ Working (3s)\n", true},
        {"• Working on it\n", true},
        {"some line esc to interrupt\n", true},
        {"\x1b[2mWorking\x1b[0m\n", true},  // styled
        {"I was Working yesterday\n", false},
        {"all done\n› \n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(contains_terminal_maintenance_activity(c.screen), c.busy) << c.screen;
}

// The label is a name beginning with "gpt-" plus an effort word if one follows. "higher" is no
// effort word, and "xgpt-5" fails because the name must not start inside another word.
TEST(ModelLabel, Table) {
    struct Case {
        const char* text;
        std::optional<std::string> label;
    } cases[] = {
        {"  gpt-5.5 high · 80% left · ~/src", "gpt-5.5 high"},
        {"gpt-5-codex and gpt-5.5 xhigh", "gpt-5.5 xhigh"},  // the last one wins
        {"gpt-", std::nullopt},
        {"gpt-5.", "gpt-5"},  // a trailing full stop is not part of the name
        {"xgpt-5", std::nullopt},
        {"gpt-5 higher", "gpt-5"},
        {"model: gpt-5-codex-mini", "gpt-5-codex-mini"},
        {"claude-sonnet", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(extract_model_label(c.text), c.label) << c.text;
}

// The directory has to stand on a line that also names a model, and it must look like a path:
// "src" does not. When the lowest such line has none, the search moves up, which is how "/top" is
// found.
TEST(DirectoryLabel, Table) {
    struct Case {
        const char* screen;
        std::optional<std::string> label;
    } cases[] = {
        {"gpt-5 · 80% left · ~/src/app\n", "~/src/app"},
        {"gpt-5 · 80% left · /srv\ngpt-5 · 70% left · ./here\n", "./here"},  // the lowest line
        {"gpt-5 · /top\ngpt-5 · ~\n", "/top"},  // a bare tilde is no directory
        {"gpt-5 · src\n", std::nullopt},
        {"no model · /srv\n", std::nullopt},
        {"gpt-5 · /\n", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(extract_directory_label(c.screen), c.label) << c.screen;
}

TEST(NormalizeBlock, CollapsesBlankRunsAndTrailingSpace) {
    // The four blank lines between a and b shrink to one, and the blanks around the whole block
    // go, including the indent of the first line.
    EXPECT_EQ(normalize_text_block_for_dedupe("\r\n a  \r\n\n\n\n\nb \t\n\n"), "a\n\nb");
}

TEST(CleanScreen, Table) {
    struct Case {
        const char* name;
        const char* screen;
        const char* cleaned;
    } cases[] = {
        {"chrome only",
         "› Find and fix a bug in @filename\n⠋\n  gpt-5.5 high · 80% left · ~/x\n────────\n╭──╮\n│ >_ │\n╰──╯\n"
         "\x1b[2m⠹ Working (4s • esc to interrupt)\x1b[0m\n",
         ""},
        {"blank runs", "\n\n\nfirst\n\n\n\nsecond\n\n", "first\n\nsecond"},
        {"indent kept, trailing spaces gone", "def f():\n    return 1   \n", "def f():\n    return 1"},
        {"consecutive duplicates", "same\nsame\nother\nsame\n", "same\nother\nsame"},
        {"answer naming a model is dropped", "I use gpt-5 here\nplain\n", "plain"},
        {"tool summaries and tips", "• Ran make\n• Explored\nList files\nTip: Try the Codex App now\nkept\n", "kept"},
        {"update notice behind a spinner", "⠋ Updating Codex via npm i -g @openai/codex\nkept\n", "kept"},
        {"docs link", "https://developers.openai.com/codex\nkept\n", "kept"},
        {"doubled block",
         "The answer is forty-two.\nIt always was.\nThe answer is forty-two.\nIt always was.\n",
         "The answer is forty-two.\nIt always was."},
        {"short doubled block stays", "ab\ncd\nab\ncd\n", "ab\ncd\nab\ncd"},
    };
    // Repeated lines collapse only when they are adjacent, so "same, same, other, same" keeps its
    // last line. A repeated block is dropped if it is long enough; "ab, cd" is too short and stays
    // doubled.
    for (const auto& c : cases) EXPECT_EQ(clean_terminal_screen(c.screen), c.cleaned) << c.name;
}

TEST(CleanScreen, SpinnerBeforeWorkingIsNotAWorkingLine) {
    // The "Working" tests look at the line as it stands, spinner included.
    EXPECT_EQ(clean_terminal_screen("⠋ Working on the parser\n"), "⠋ Working on the parser");
}

}  // namespace
}  // namespace corvane::inbox

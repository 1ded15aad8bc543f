#include "corvane/output/console.hpp"

#include <gtest/gtest.h>

namespace corvane::output {
namespace {

struct StyleCase {
    const char* why;
    StyleEnv env;
    bool terminal;
    bool styled;
};

TEST(ConsoleStyle, FollowsTheColourVariablesAndTheTerminal) {
    const StyleCase cases[] = {
        {"plain terminal", {.term = "xterm"}, true, true},
        {"pipe", {.term = "xterm"}, false, false},
        {"dumb terminal", {.term = "dumb"}, true, false},
        {"terminal without TERM", {}, true, false},
        {"NO_COLOR wins over a terminal", {.no_color = "1", .term = "xterm"}, true, false},
        {"NO_COLOR wins over CLICOLOR_FORCE", {.no_color = "1", .clicolor_force = "1"}, false, false},
        {"empty NO_COLOR does not count", {.no_color = "", .term = "xterm"}, true, true},
        {"CLICOLOR_FORCE styles a pipe", {.clicolor_force = "1"}, false, true},
        {"CLICOLOR_FORCE=0 does not force", {.clicolor_force = "0", .term = "xterm"}, false, false},
        {"CLICOLOR=0 turns a terminal off", {.clicolor = "0", .term = "xterm"}, true, false},
        {"CLICOLOR=1 does not style a pipe", {.clicolor = "1", .term = "xterm"}, false, false},
        {"CLICOLOR=1 styles a terminal without TERM", {.clicolor = "1"}, true, true},
        {"CI styles a terminal without TERM", {.ci = "true"}, true, true},
    };
    for (const auto& c : cases) EXPECT_EQ(should_style(c.env, c.terminal), c.styled) << c.why;
}

TEST(ConsoleStyle, StripsEscapeSequencesAndKeepsText) {
    EXPECT_EQ(strip_styles(styled("Title", style::bold) + " plain"), "Title plain");
    EXPECT_EQ(strip_styles("\x1b[1;31merror:\x1b[0m x"), "error: x");
    EXPECT_EQ(strip_styles("\x1b]8;;https://x\x1b\\link\x1b]8;;\a end"), "link end");
    EXPECT_EQ(strip_styles("\rRunner    : ok\n"), "\rRunner    : ok\n");
    EXPECT_EQ(strip_styles("cut \x1b[1"), "cut ");
    EXPECT_EQ(strip_styles("Zoë"), "Zoë");
}

}  // namespace
}  // namespace corvane::output

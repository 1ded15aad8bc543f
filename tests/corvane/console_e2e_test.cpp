// Console conventions end to end: styling only where it shows, and a reader
// that goes away is no error.
#include <gtest/gtest.h>

#include "corvane_process.hpp"

namespace corvane_e2e {
namespace {

// Checks how corvane behaves when its output is a closed pipe, a full device, a terminal or an
// ordinary pipe, and how environment variables switch styling on or off. Styled text is recognised
// by its escape sequences, and plain output over a pipe serves as the reference.
constexpr std::string_view kStyledUsage = "\x1b[1m\x1b[4mUsage:\x1b[0m";

bool has_escapes(const std::string& text) { return text.find('\x1b') != std::string::npos; }

TEST(CorvaneConsole, BrokenPipeIsNoError) {
    CorvaneHome home;
    RunResult r = home.run({"--help"}, {}, Stdout::ClosedPipe);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST(CorvaneConsole, OtherWriteFailuresEndTheProcess) {
    CorvaneHome home;
    RunResult r = home.run({"--version"}, {}, Stdout::Full);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "failed printing to stdout: No space left on device (os error 28)\n");
}

TEST(CorvaneConsole, StylesOnATerminal) {
    CorvaneHome home;
    RunResult styled = home.run({"--help"}, {{"TERM", "xterm-256color"}}, Stdout::Terminal);
    EXPECT_EQ(styled.status, 0);
    EXPECT_NE(styled.out.find(kStyledUsage), std::string::npos) << styled.out;
    EXPECT_NE(styled.out.find("\x1b[1mchat\x1b[0m"), std::string::npos);

    RunResult plain = home.run({"--help"}, {}, Stdout::Pipe);
    // Each of these turns styling off in its own way, and the terminal output must then equal the
    // piped one.
    for (const auto& env : std::vector<std::map<std::string, std::string>>{
             {{"TERM", "xterm"}, {"NO_COLOR", "1"}},
             {{"TERM", "dumb"}},
             {{"TERM", "xterm"}, {"CLICOLOR", "0"}},
         }) {
        RunResult r = home.run({"--help"}, env, Stdout::Terminal);
        EXPECT_EQ(r.out, plain.out) << env.begin()->second;
    }
    EXPECT_FALSE(has_escapes(plain.out));
}

TEST(CorvaneConsole, ForcedStylesOnPipes) {
    CorvaneHome home;
    // No arguments means help on standard error, so this shows that forced styling reaches that
    // stream too, even when it is not a terminal.
    RunResult r = home.run({}, {{"CLICOLOR_FORCE", "1"}});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(kStyledUsage), std::string::npos) << r.err;
    RunResult error = home.run({"bogus"}, {{"CLICOLOR_FORCE", "1"}});
    EXPECT_TRUE(error.err.starts_with("\x1b[1m\x1b[31merror:\x1b[0m unrecognized subcommand 'bogus'")) << error.err;
    // With both variables set, NO_COLOR wins over CLICOLOR_FORCE.
    RunResult off = home.run({"bogus"}, {{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", "1"}});
    EXPECT_TRUE(off.err.starts_with("error: unrecognized subcommand 'bogus'")) << off.err;
}

}  // namespace
}  // namespace corvane_e2e

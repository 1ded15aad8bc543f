/*
 * Checks the front end's start-up decisions, which are made from the argument words, the
 * environment and the file system without a server. The scan either yields the failure to show or
 * nothing, which lets the command line go on. The UTF-8 test changes variables of the whole
 * process, and the shell test depends on files of the host.
 */
#include "zenk/cli/top_level.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "zenk/cli/startup.hpp"

namespace zenk::cli {
namespace {

std::optional<ExitFailure> scan(std::vector<std::string> args) { return top_level_parse_failure(args); }

TEST(Usage, TextsHaveTheirExactLength) {
    // The two usage texts differ by one character. The shorter one is 70 characters up to and
    // including its line break, plus 60 for the second line.
    EXPECT_EQ(usage_text(true).size(), 131u);
    EXPECT_EQ(usage_text(false).size(), 130u);
    EXPECT_EQ(usage_text(false),
              "usage: zenk [-2CDlNuVv] [-c shell-command] [-f file] [-L socket-name]\n"
              "            [-S socket-path] [-T features] [command [flags]]");
}

TEST(TopLevelScan, Outcomes) {
    // The letter -h is a success with status 0, while the long forms --help and --version end with
    // status 1 and the other usage text.
    const ExitFailure help{usage_text(true), 0, false};
    const ExitFailure long_option{usage_text(false), 1, true};
    auto unknown = [](std::string letter) {
        return ExitFailure::error("zenk: unknown option -- " + letter + "\n" + usage_text(true));
    };
    struct Case {
        std::vector<std::string> args;
        std::optional<ExitFailure> outcome;
    };
    // A letter that takes a value uses the rest of its word or else the next word, so the "-x"
    // after "-L" is a value and not a flag. The first command word or "--" ends the scan. The lone
    // byte E9 is not valid UTF-8; it is shown as the character U+00E9, encoded as C3 A9.
    const std::vector<Case> cases = {
        {{"-h"}, help},
        {{"-vh"}, help},
        {{"-vLh"}, std::nullopt},  // the h is the value of -L
        {{"--help"}, long_option},
        {{"--version"}, long_option},
        {{"-x"}, unknown("x")},
        {{"-vx"}, unknown("x")},
        {{"-L", "-x", "ls"}, std::nullopt},
        {{"-V", "-x"}, unknown("x")},  // -V takes no value
        {{"ls", "-x"}, std::nullopt},
        {{"--", "-x"}, std::nullopt},
        {{"-x", "-c", "foo", "bar"}, unknown("x")},
        {{"-\xe9"}, unknown("\xc3\xa9")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scan(c.args), c.outcome) << ::testing::PrintToString(c.args);
    }
}

TEST(Utf8Inference, FirstNonEmptyVariableDecides) {
    struct Case {
        const char* zenk;
        const char* lc_all;
        const char* lang;
        bool utf8;
    };
    // Row by row: LC_ALL "C" beats a UTF-8 LANG; an empty LC_ALL is skipped, and "utf8" counts
    // without its hyphen; ZENK is enough when set, even if empty; with nothing set the answer is
    // no.
    for (const auto& c : std::vector<Case>{{nullptr, "C", "en_US.UTF-8", false},
                                           {nullptr, "", "en_US.utf8", true},
                                           {"", nullptr, nullptr, true},
                                           {nullptr, nullptr, nullptr, false}}) {
        // A null value removes the variable, which is not the same as setting it empty, and keeps
        // the caller's own environment out of the result.
        auto set = [](const char* name, const char* value) {
            if (value) {
                ::setenv(name, value, 1);
            } else {
                ::unsetenv(name);
            }
        };
        set("ZENK", c.zenk);
        set("LC_ALL", c.lc_all);
        set("LC_CTYPE", nullptr);
        set("LANG", c.lang);
        EXPECT_EQ(infer_client_utf8_from_env(), c.utf8) << (c.lc_all ? c.lc_all : "-") << " " << (c.lang ? c.lang : "-");
    }
    ::unsetenv("ZENK");
}

TEST(ShellCommandText, OneWordKeepsItsSyntaxSeveralAreQuoted) {
    EXPECT_EQ(shell_command_text({"a b"}), "a b");
    EXPECT_EQ(shell_command_text({"it's"}), "it's");
    EXPECT_EQ(shell_command_text({"a", "b c"}), "'a' 'b c'");
    // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
    // added and the quoting opened again.
    EXPECT_EQ(shell_command_text({"it's", "x"}), "'it'\\''s' 'x'");
    EXPECT_EQ(shell_command_text({}), "");
}

TEST(ChooseShell, FallsBackToBinShUnlessAnExecutableAbsoluteFile) {
    EXPECT_EQ(choose_shell(nullptr), "/bin/sh");
    EXPECT_EQ(choose_shell("sh"), "/bin/sh");
    // "/" is absolute but a directory, so an absolute path alone is not enough.
    EXPECT_EQ(choose_shell("/"), "/bin/sh");
    EXPECT_EQ(choose_shell("/etc/passwd"), "/bin/sh");  // no execute bit
    EXPECT_EQ(choose_shell("/proc/self/exe"), "/bin/sh");  // this executable
    // Needs an executable /bin/bash on the machine that runs the test.
    EXPECT_EQ(choose_shell("/bin/bash"), "/bin/bash");
}

}  // namespace
}  // namespace zenk::cli

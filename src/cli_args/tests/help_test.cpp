// The per-command help that `--help` shows: about line, usage line, the
// arguments with their value names, "--help" with "Print help".
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "zenk/cli_args/message.hpp"
#include "zenk/cli_args/overlay.hpp"
#include "zenk/cli_args/pane.hpp"
#include "zenk/cli_args/per_command.hpp"
#include "zenk/cli_args/prompt.hpp"
#include "zenk/cli_args/window.hpp"

namespace zenk::cli_args {
namespace {

// Checks the help text shown for commands with options only, with positionals, with descriptions
// and with no arguments at all. Help travels as an error: help_of parses the single word "--help"
// into record R, expects a failure of kind DisplayHelp and returns its rendered text. Tests then
// compare that text whole or by fragments. If the parse succeeds, help_of records a failure and
// returns an empty string, because error() must not be called on a result that holds a value.
template <class R>
std::string help_of(std::string_view name) {
    const auto result = parse_command_args<R>(name, {"--help"});
    EXPECT_FALSE(result.has_value());
    if (result) return {};
    EXPECT_EQ(result.error().kind(), ErrorKind::DisplayHelp);
    return result.error().rendered();
}

TEST(CommandHelp, OptionsOnly) {
    // The trailing spaces are part of the text: the description column is padded even for options
    // that have no description. Here it starts after 19 characters: 2 + 11 + 6 for "-t <TARGET>"
    // and 6 + 6 + 7 for "--help".
    EXPECT_EQ(help_of<ListPanesArgs>("list-panes"),
              "Usage: list-panes [OPTIONS]\n"
              "\n"
              "Options:\n"
              "  -a               \n"
              "  -s               \n"
              "  -t <TARGET>      \n"
              "  -F <FORMAT>      \n"
              "      --help       Print help\n");
}

TEST(CommandHelp, NoArgumentsButHelp) {
    const auto help = parse_no_args("kill-server", std::vector<std::string>{"--help"});
    // This check must be fatal, because the lines below call error(), which needs a failed result.
    ASSERT_FALSE(help);
    EXPECT_EQ(help.error().kind(), ErrorKind::DisplayHelp);
    // With no option but --help, the usage line has no [OPTIONS], and the column shrinks to 14
    // characters.
    EXPECT_EQ(help.error().rendered(),
              "Usage: kill-server\n"
              "\n"
              "Options:\n"
              "      --help  Print help\n");
    testing::expect_error(parse_no_args("kill-server", std::vector<std::string>{"now"}), ErrorKind::UnknownArgument,
                          "error: unexpected argument 'now' found\n\nUsage: kill-server" + testing::kTryHelp);
    EXPECT_TRUE(parse_no_args("kill-server", std::vector<std::string>{}));
}

TEST(CommandHelp, PositionalsAndTheirSection) {
    // Each section is padded on its own: "[USER]" is followed by two spaces, whatever the width of
    // the options below.
    EXPECT_EQ(help_of<ServerAccessArgs>("server-access"),
              "Usage: server-access [OPTIONS] [USER]\n"
              "\n"
              "Arguments:\n"
              "  [USER]  \n"
              "\n"
              "Options:\n"
              "  -a          \n"
              "  -d          \n"
              "  -l          \n"
              "  -r          \n"
              "  -w          \n"
              "      --help  Print help\n");
}

TEST(CommandHelp, AboutLineAndHelpLines) {
    // NAME stands for the command name: one record serves both commands, so the about line names
    // both and only the usage line differs.
    const std::string expected =
        "Arguments for `clear-prompt-history` / `show-prompt-history`\n"
        "\n"
        "Usage: NAME [OPTIONS]\n"
        "\n"
        "Options:\n"
        "  -T <PROMPT_TYPE>      Optional prompt type filter (command, search, target, window-target)\n"
        "      --help            Print help\n";
    for (const std::string name : {"clear-prompt-history", "show-prompt-history"}) {
        std::string want = expected;
        // The 4 is the length of "NAME", whose first and only occurrence is in the usage line.
        want.replace(want.find("NAME"), 4, name);
        EXPECT_EQ(help_of<PromptHistoryArgs>(name), want);
    }
}

TEST(CommandHelp, DescriptionAndWordListHelp) {
    const std::string help = help_of<DisplayMenuArgs>("display-menu");
    // Only the start is compared, so the options listed further down can change without breaking
    // this test.
    EXPECT_TRUE(
        help.starts_with("Arguments for `display-menu` / alias `menu`\n\nUsage: display-menu [OPTIONS] "
                         "[ITEMS]...\n\nArguments:\n  [ITEMS]...  Raw menu item triplets `(label, key, "
                         "command)` supplied positionally\n"))
        << help;
    const std::string popup = help_of<DisplayPopupArgs>("display-popup");
    EXPECT_TRUE(popup.starts_with("Arguments for `display-popup` / alias `popup`\n")) << popup;
    EXPECT_NE(popup.find("Optional shell command and arguments for the popup body"), std::string::npos) << popup;
    EXPECT_NE(help_of<ResizeWindowArgs>("resize-window").find("  [ADJUSTMENT]  Adjustment amount (default 1)\n"),
              std::string::npos);
}

TEST(CommandHelp, RequiredArgumentsInTheUsageLine) {
    const std::string help = help_of<JoinPaneArgs>("move-pane");
    // A required option is written out after [OPTIONS], and the usage line carries the name passed
    // in, move-pane, though the record is shared with join-pane.
    EXPECT_TRUE(help.starts_with("Usage: move-pane [OPTIONS] -s <SOURCE>\n\nOptions:\n  -b  ")) << help;
    // The leading line break ties the match to the start of a line.
    EXPECT_NE(help.find("\n  -p <PERCENTAGE>      \n"), std::string::npos) << help;
}

}  // namespace
}  // namespace zenk::cli_args

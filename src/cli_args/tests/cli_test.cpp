// The top-level command line: global options, the queue split at
// semicolons, the two built-in aliases, and the errors of each stage.
#include "zenk/cli_args/cli.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "zenk/cli_args/command_payload.hpp"

namespace zenk::cli_args {
namespace {

using testing::expect_error;
using testing::kTryHelp;
using testing::ok;
using testing::Words;

// Puts the program name in front, as argv[0] would be, so that the tests list only the words after
// it. words is a copy, so the insert leaves the caller's list alone.
std::expected<Cli, ArgError> run(Words words) {
    words.insert(words.begin(), "zenk");
    return parse(words);
}

// Keeps the order of the queue, so a comparison checks the sequence as well as the kinds.
std::vector<CommandKind> kinds(const Cli& cli) {
    std::vector<CommandKind> out;
    for (const auto& c : cli.commands) out.push_back(c.kind());
    return out;
}

// Follows the message in errors that show the usage of the top-level command. Some errors, such as
// a missing option value, go without it.
const std::string kUsage = "\n\nUsage: zenk [OPTIONS] [COMMAND]...";

TEST(TopLevel, NoCommandGivesAnEmptyQueue) {
    // No words, an option alone and a lone separator are three ways to name no command. Each must
    // give an empty queue and not an error.
    for (const Words& words : {Words{}, Words{"-v"}, Words{";"}}) {
        const auto cli = ok(run(words));
        EXPECT_TRUE(cli.commands.empty());
        EXPECT_FALSE(cli.first_command);
        EXPECT_TRUE(cli.initial_commands.empty());
    }
}

TEST(TopLevel, GlobalOptions) {
    // Counted options add up within one word: -CC gives 2 and -vvv gives 3. -f and -T collect
    // their values in the order given, and "clipboard,focus" stays one entry because the comma
    // does not split it.
    const auto cli =
        ok(run({"-2", "-CC", "-D",     "-c", "echo hi", "-f", "a.conf",          "-f", "b.conf", "-l", "-L", "other",
                "-N", "-S",  "/tmp/s", "-T", "RGB",     "-T", "clipboard,focus", "-u", "-vvv"}));
    EXPECT_TRUE(cli.assume_256_colors);
    EXPECT_EQ(cli.control_mode, 2);
    EXPECT_TRUE(cli.no_fork);
    EXPECT_EQ(cli.shell_command, "echo hi");
    EXPECT_EQ(cli.config_files, (Words{"a.conf", "b.conf"}));
    EXPECT_TRUE(cli.login_shell);
    EXPECT_EQ(cli.socket_name, "other");
    EXPECT_TRUE(cli.no_start_server);
    EXPECT_EQ(cli.socket_path, "/tmp/s");
    EXPECT_EQ(cli.terminal_features, (Words{"RGB", "clipboard,focus"}));
    EXPECT_TRUE(cli.utf8);
    EXPECT_EQ(cli.verbose, 3);
    EXPECT_TRUE(cli.commands.empty());

    // The checks joined with || pass only if every member in them is unset, so a failure does not
    // tell which one was set.
    const auto defaults = ok(run({}));
    EXPECT_FALSE(defaults.assume_256_colors || defaults.no_fork || defaults.login_shell || defaults.utf8);
    EXPECT_EQ(defaults.control_mode, 0);
    EXPECT_FALSE(defaults.shell_command || defaults.socket_name || defaults.socket_path);

    // A counted option given once gives 1, which sets -C apart from the -CC above.
    const auto counted = ok(run({"-vv", "-C"}));
    EXPECT_EQ(counted.verbose, 2);
    EXPECT_EQ(counted.control_mode, 1);
    // Socket names and paths are bytes, not text.
    EXPECT_EQ(ok(run({"-L", "\xff"})).socket_name, "\xff");
    // A value that looks like a flag is the option's value where the
    // command list would take it anyway.
    const auto hyphen = ok(run({"-L", "-x", "kill-server"}));
    EXPECT_EQ(hyphen.socket_name, "-x");
    // kill-server is still read as the command, so -L took exactly one word.
    EXPECT_EQ(kinds(hyphen), std::vector{CommandKind::KillServer});
}

TEST(TopLevel, OptionErrors) {
    // Options that are neither counted nor collected may appear once only. The message for -c also
    // shows its value name, while that for -u has none.
    expect_error(run({"-u", "-u"}), ErrorKind::ArgumentConflict,
                 "error: the argument '-u' cannot be used multiple times" + kUsage + kTryHelp);
    expect_error(run({"-c", "a", "-c", "b"}), ErrorKind::ArgumentConflict,
                 "error: the argument '-c <shell-command>' cannot be used multiple times" + kUsage + kTryHelp);
    expect_error(run({"-f"}), ErrorKind::InvalidValue,
                 "error: a value is required for '-f <file>' but none was supplied" + kTryHelp);
    // The byte 0xff cannot occur in UTF-8. -c must be text and refuses it, although -L accepted
    // the same byte above.
    expect_error(run({"-c", "\xff"}), ErrorKind::InvalidUtf8,
                 "error: invalid UTF-8 was detected in one or more arguments" + kUsage + kTryHelp);
    // Words after a command name are checked too, with a shorter message that has no usage line.
    expect_error(run({"new-session", "\xff"}), ErrorKind::InvalidUtf8, "error: invalid UTF-8 in command argument");
    // A request for the version also comes back through the error path, with the text to print as
    // its message.
    expect_error(run({"-V"}), ErrorKind::DisplayVersion, "zenk 0.2.0\n");
}

TEST(TopLevel, CommandsSplitAtSemicolons) {
    const auto cli = ok(run({"new-session", "-d", ";", "has-session", "-t", "work"}));
    // The extra parentheses are needed because the macro would otherwise split its arguments at
    // the comma inside the braces.
    EXPECT_EQ(kinds(cli), (std::vector{CommandKind::NewSession, CommandKind::HasSession}));
    // This check must stop the test, since the next line dereferences the value.
    ASSERT_TRUE(cli.first_command);
    EXPECT_EQ(*cli.first_command, cli.commands.front());
    // The whole queue becomes one string, with " ; " between the commands, and not one string per
    // command.
    EXPECT_EQ(cli.initial_commands, (Words{"new-session -d ; has-session -t work"}));

    // A word ending in ";" ends its command; "\;" is a literal semicolon.
    const auto joined = ok(run({"new-session", "-d;", "display-message", "a\\;", "b"}));
    EXPECT_EQ(kinds(joined), (std::vector{CommandKind::NewSession, CommandKind::DisplayMessage}));
    EXPECT_EQ(joined.commands[1].get<CommandKind::DisplayMessage>().message, (Words{"a;", "b"}));
    // The literal semicolon is quoted when the line is written out again, so it cannot be read as
    // a separator.
    EXPECT_EQ(joined.initial_commands, (Words{"new-session -d ; display-message 'a;' b"}));

    // Aliases and abbreviations reach the queue under the canonical name.
    const auto short_names = ok(run({"has", "-t", "w", ";", "lockc"}));
    // "has" and "lockc" are written out in full, so code reading this string does not have to know
    // the short forms.
    EXPECT_EQ(short_names.initial_commands, (Words{"has-session -t w ; lock-client"}));
    EXPECT_EQ(short_names.commands[1].kind(), CommandKind::LockClient);
    EXPECT_EQ(short_names.commands[1].name(), "lock-client");

    auto whole = ok(run({"kill-server", ";", "start-server"}));
    // into_command_queue() is called on an rvalue, so whole is given up here and must not be used
    // afterwards. It is declared without const so that it can be moved from.
    const auto queue = std::move(whole).into_command_queue();
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[1].kind(), CommandKind::StartServer);
}

TEST(TopLevel, BuiltInAliases) {
    struct Case {
        Words words;
        std::string text;
    };
    // The separator may be a word of its own or be attached to the name. "choose-window;" gives
    // one command and no empty one after it, and "new-session;" lets the next word be rewritten as
    // a command name.
    const Case cases[] = {
        {{"choose-window"}, "choose-tree -w"},
        {{"choose-session", "-F", "x"}, "choose-tree -s -F x"},
        {{"new-session", ";", "choose-window"}, "new-session ; choose-tree -w"},
        {{"choose-window;"}, "choose-tree -w"},
        {{"new-session;", "choose-session"}, "new-session ; choose-tree -s"},
    };
    for (const auto& c : cases) {
        const auto cli = ok(run(c.words));
        EXPECT_EQ(cli.initial_commands, (Words{c.text})) << c.text;
        // The rewritten command is the last one in every row, including those that start with
        // new-session.
        EXPECT_EQ(cli.commands.back().kind(), CommandKind::ChooseTree) << c.text;
    }
    // auto makes a copy of the payload, which is needed because the parsed line is a temporary
    // that ends with this statement.
    const auto tree = ok(run({"choose-session", "-F", "x"})).commands.front().get<CommandKind::ChooseTree>();
    EXPECT_TRUE(tree.sessions_collapsed);
    EXPECT_EQ(tree.row_format, "x");

    // Only a command name is rewritten.
    EXPECT_EQ(rewrite_builtin_aliases({"bind-key", "x", "choose-window"}), (Words{"bind-key", "x", "choose-window"}));
    // The backslash makes the semicolon part of the word, so this is not the alias name and stays
    // as it is. The check after it shows the outcome: "choose-window;" is then refused as an
    // unknown command.
    EXPECT_EQ(rewrite_builtin_aliases({"choose-window\\;"}), (Words{"choose-window\\;"}));
    expect_error(run({"choose-window\\;"}), ErrorKind::InvalidSubcommand,
                 "error: unrecognized subcommand 'choose-window;'");
}

TEST(TopLevel, AliasesReachTheirFamilyUnderTheFullName) {
    // The message names set-window-option although setw was typed, so the alias is resolved before
    // the flags are checked.
    expect_error(run({"setw", "-w", "mode-keys", "vi"}), ErrorKind::UnknownArgument,
                 "error: command set-window-option: unknown flag -w");
    // The alias is also written out here. The words are refused because they give neither a target
    // nor one of the listed flags.
    expect_error(run({"set", "status", "off"}), ErrorKind::MissingRequiredArgument,
                 "error: set-option requires a target or one of -g, -s, -w, or -p");
    const auto cli = ok(run({"showphist", "-T", "command"}));
    // Stops the test if the queue is not exactly one command, because the next line reads its
    // first entry.
    ASSERT_EQ(kinds(cli), std::vector{CommandKind::ShowPromptHistory});
    EXPECT_EQ(cli.commands[0].get<CommandKind::ShowPromptHistory>().command_text, "show-prompt-history -T command");
}

TEST(TopLevel, CommandNameErrors) {
    expect_error(run({"frobnicate"}), ErrorKind::InvalidSubcommand, "error: unrecognized subcommand 'frobnicate'");
    // "lis" is the start of seven command names, so it is refused and all of them are listed. A
    // short form is accepted when it fits one command, like "lockc" above.
    expect_error(run({"lis"}), ErrorKind::InvalidSubcommand,
                 "error: ambiguous command: lis, could be: list-buffers, list-clients, list-commands, list-keys, "
                 "list-panes, list-sessions, list-windows");
    // A later command that does not parse fails the whole line.
    expect_error(run({"new-session", ";", "has-session", "-x"}), ErrorKind::UnknownArgument,
                 "error: unexpected argument '-x' found\n\nUsage: has-session [OPTIONS]" + kTryHelp);
}

// Help is checked in pieces: the start, the join between options and commands, and the last line.
// The final check calls parse() directly, because run() would fix the program name as zenk. It
// shows that only the last part of the path is printed.
TEST(TopLevel, HelpListsTheOptionsAndTheCommands) {
    const auto help = run({"--help"});
    // Help is delivered as an error, and error() may only be called when there is no value, so
    // this has to stop the test.
    ASSERT_FALSE(help);
    EXPECT_EQ(help.error().kind(), ErrorKind::DisplayHelp);
    const std::string& text = help.error().rendered();
    // Spacing counts here: options without a description still end in padding blanks, which must
    // be kept when this text is edited.
    EXPECT_TRUE(
        text.starts_with("Usage: zenk [OPTIONS] [COMMAND]...\n"
                         "\n"
                         "Arguments:\n"
                         "  [COMMAND]...  \n"
                         "\n"
                         "Options:\n"
                         "  -2                      \n"
                         "  -C...                   \n"
                         "  -D                      \n"
                         "  -c <shell-command>      \n"
                         "  -f <file>               \n"))
        << text;
    EXPECT_NE(text.find("  -v...                   \n"
                        "  -h, --help              Print help\n"
                        "  -V, --version           Print version\n"
                        "\n"
                        "Commands:\n"
                        "  attach-session (attach)\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with("  choose-window => choose-tree -w\n")) << text;

    // Usage lines name the program as it was started.
    expect_error(
        parse(Words{"/usr/local/bin/zk", "-u", "-u"}), ErrorKind::ArgumentConflict,
        "error: the argument '-u' cannot be used multiple times\n\nUsage: zk [OPTIONS] [COMMAND]..." + kTryHelp);
}

}  // namespace
}  // namespace zenk::cli_args

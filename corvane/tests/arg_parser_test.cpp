/*
 * Checks a table-driven command-line parser against a small command tree declared as constants. A
 * helper puts a program path before the words, supplies a made-up environment and wraps the
 * outcome, which is either a tree of matches or an exit with text, status and output stream.
 * Success tests read the innermost command's matches; error and help tests compare the exit text,
 * mostly with its styling removed. Because whole screens are compared, a change to the tables also
 * changes the expected texts below.
 */
#include "corvane/cli/arg_parser.hpp"

#include <array>
#include <map>

#include <gtest/gtest.h>

#include "corvane/output/console.hpp"

namespace corvane::cli {
namespace {

constexpr std::array<std::string_view, 2> kLevels{"low", "high"};
constexpr std::array<std::string_view, 2> kModes{"a", "b"};

// Holds one argument of each style and value kind the tests need. The order matters, since help
// lists the entries as declared. The mode option is hidden, so it is missing from the help text
// but still parses, reads its variable and is named in errors.
constexpr ArgSpec run_args[] = {
    {.id = "name", .style = ArgStyle::Positional, .value_name = "NAME", .required = true},
    {.id = "once", .style = ArgStyle::Switch, .long_name = "once", .help = "Run once"},
    {.id = "level",
     .style = ArgStyle::Option,
     .long_name = "level",
     .value_name = "LEVEL",
     .kind = ValueKind::Choice,
     .choices = kLevels,
     .default_value = "low"},
    {.id = "count", .style = ArgStyle::Option, .long_name = "count", .value_name = "COUNT", .kind = ValueKind::U64},
    {.id = "offset", .style = ArgStyle::Option, .long_name = "offset", .value_name = "OFFSET", .kind = ValueKind::I64},
    {.id = "mode",
     .style = ArgStyle::Option,
     .long_name = "mode",
     .value_name = "MODE",
     .kind = ValueKind::Choice,
     .choices = kModes,
     .default_value = "a",
     .env = "TOOL_MODE",
     .hidden = true},
    {.id = "cmd", .style = ArgStyle::Trailing, .long_name = "cmd", .value_name = "CMD"},
};
// A required option is written out in the usage line, as in "tool group leaf --tag <TAG>", where
// optional ones are covered by [OPTIONS].
constexpr ArgSpec tag_args[] = {
    {.id = "tag", .style = ArgStyle::Option, .long_name = "tag", .value_name = "TAG", .required = true},
};
constexpr CommandSpec group_subcommands[] = {
    {.name = "leaf", .about = "A leaf", .args = tag_args},
    {.name = "secret", .about = "Not listed", .hidden = true},
};
constexpr CommandSpec tool_subcommands[] = {
    {.name = "run", .about = "Run a thing", .args = run_args},
    {.name = "group", .about = "A group", .subcommands = group_subcommands},
};
// Only the root has a version, and the version flags are accepted only here: "run --version" is an
// unexpected argument.
constexpr CommandSpec tool{.name = "tool", .about = "A test tool.", .subcommands = tool_subcommands, .version = "1.0"};

// Wraps one parse outcome. Use leaf() after a success and exit() or text() after a failure.
struct Parsed {
    std::expected<Matches, ParseExit> result;

    // Follows the chosen subcommands down to the last one, where the arguments under test are
    // stored. value() throws if the parse failed, which fails the test. The reference points into
    // this object, so with a temporary Parsed it must be used within the same expression.
    const Matches& leaf() const {
        const Matches* m = &result.value();
        while (m->subcommand() != nullptr) m = m->subcommand();
        return *m;
    }
    // error() may be called only when the result holds no matches, so a test that is unsure must
    // check the result first.
    const ParseExit& exit() const { return result.error(); }
    std::string text() const { return output::strip_styles(exit().text); }
};

Parsed parse_args(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    // The first word is the program path, as in a real argv. Expected usage lines still say "tool"
    // and not the path.
    args.insert(args.begin(), "/usr/bin/tool");
    // The lookup owns a copy of the map and reports every name outside it as unset, so it never
    // passes on variables from the machine that runs the tests.
    EnvLookup lookup = [env](std::string_view name) -> std::optional<std::string> {
        auto it = env.find(std::string(name));
        if (it == env.end()) return std::nullopt;
        return it->second;
    };
    return Parsed{parse(tool, args, lookup)};
}

// An option may stand before or after the positional argument. A default shows up in value() but
// not in given(), which is how a caller can tell "--level low" from no option at all.
TEST(ArgParser, ValuesByEitherSpellingAndDefaultsOtherwise) {
    auto spaced = parse_args({"run", "--level", "high", "x"});
    auto joined = parse_args({"run", "x", "--level=high"});
    EXPECT_EQ(spaced.leaf().value("level"), "high");
    EXPECT_EQ(joined.leaf().value("level"), "high");
    EXPECT_TRUE(joined.leaf().given("level"));

    auto plain = parse_args({"run", "x"});
    EXPECT_EQ(plain.leaf().value("name"), "x");
    EXPECT_EQ(plain.leaf().value("level"), "low");
    EXPECT_FALSE(plain.leaf().given("level"));
    EXPECT_FALSE(plain.leaf().flag("once"));
    EXPECT_EQ(plain.leaf().value("count"), std::nullopt);
    EXPECT_TRUE(plain.leaf().values("cmd").empty());
}

// Once the trailing option is met, nothing after it is parsed: "--once" and even "--" become plain
// words for the command. It therefore has to come last. With "--cmd=a" the joined value is the
// first word and the rest follow it.
TEST(ArgParser, TrailingOptionTakesEveryWordAfterIt) {
    auto p = parse_args({"run", "x", "--cmd", "claude", "--once", "--", "-v"});
    EXPECT_EQ(p.leaf().values("cmd"), (std::vector<std::string>{"claude", "--once", "--", "-v"}));
    EXPECT_FALSE(p.leaf().flag("once"));
    EXPECT_EQ(parse_args({"run", "x", "--cmd=a", "b"}).leaf().values("cmd"), (std::vector<std::string>{"a", "b"}));
}

// The marker itself is dropped, and the next word fills NAME although it starts with a dash.
TEST(ArgParser, DoubleDashEndsOptions) {
    EXPECT_EQ(parse_args({"run", "--", "-dash"}).leaf().value("name"), "-dash");
}

// A word with a leading dash normally reads as an option. A signed option accepts "-5" as its
// value, while the unsigned count refuses it.
TEST(ArgParser, SignedOptionsTakeNegativeNumbers) {
    EXPECT_EQ(parse_args({"run", "x", "--offset", "-5"}).leaf().value("offset"), "-5");
    EXPECT_EQ(parse_args({"run", "x", "--count", "-5"}).exit().status, 2);
}

// The command line wins over the variable, and the variable wins over the default.
TEST(ArgParser, EnvironmentFillsAnAbsentOption) {
    EXPECT_EQ(parse_args({"run", "x"}, {{"TOOL_MODE", "b"}}).leaf().value("mode"), "b");
    EXPECT_EQ(parse_args({"run", "x", "--mode", "a"}, {{"TOOL_MODE", "b"}}).leaf().value("mode"), "a");
    EXPECT_EQ(parse_args({"run", "x"}, {{"TOOL_MODE", ""}}).leaf().value("mode"), "a");
    // A value from the environment passes the same choice check as one that was typed, and the
    // error names the option, not the variable.
    auto bad = parse_args({"run", "x"}, {{"TOOL_MODE", "c"}});
    EXPECT_EQ(bad.exit().status, 2);
    EXPECT_EQ(bad.text(),
              "error: invalid value 'c' for '--mode <MODE>'\n  [possible values: a, b]\n\n"
              "For more information, try '--help'.\n");
}

// One failing command line, without the program name, and the complete text expected for it once
// styles are removed.
struct ErrorCase {
    std::vector<std::string> args;
    std::string text;
};

// The texts come in two forms. Errors about the shape of the command line add the usage of the
// command reached so far; errors about a missing or bad option value leave it out and list the
// possible values for a choice. The number 18446744073709551616 is 2^64, one more than an unsigned
// 64-bit value can hold.
TEST(ArgParser, GrammarErrorsGoToStandardErrorWithStatusTwo) {
    const std::string run_usage = "\nUsage: tool run [OPTIONS] <NAME>\n";
    const std::string more = "\nFor more information, try '--help'.\n";
    const ErrorCase cases[] = {
        {{"run", "x", "--bogus"}, "error: unexpected argument '--bogus' found\n" + run_usage + more},
        {{"run", "x", "-q"}, "error: unexpected argument '-q' found\n" + run_usage + more},
        {{"run", "x", "y"}, "error: unexpected argument 'y' found\n" + run_usage + more},
        {{"run", "x", "--once", "--once"},
         "error: the argument '--once' cannot be used multiple times\n" + run_usage + more},
        {{"run", "x", "--once=yes"},
         "error: unexpected value 'yes' for '--once' found; no more were expected\n" + run_usage + more},
        {{"run", "x", "--level"},
         "error: a value is required for '--level <LEVEL>' but none was supplied\n  [possible values: low, high]\n" +
             more},
        {{"run", "x", "--count", "--once"},
         "error: a value is required for '--count <COUNT>' but none was supplied\n" + more},
        {{"run", "x", "--count", "many"},
         "error: invalid value 'many' for '--count <COUNT>': invalid digit found in string\n" + more},
        {{"run", "x", "--count", "18446744073709551616"},
         "error: invalid value '18446744073709551616' for '--count <COUNT>': number too large to fit in target "
         "type\n" + more},
        {{"run", "x", "--cmd"}, "error: a value is required for '--cmd <CMD>...' but none was supplied\n" + more},
        {{"run"}, "error: the following required arguments were not provided:\n  <NAME>\n" + run_usage + more},
        {{"group", "leaf"},
         "error: the following required arguments were not provided:\n  --tag <TAG>\n"
         "\nUsage: tool group leaf --tag <TAG>\n" + more},
        {{"nope"}, "error: unrecognized subcommand 'nope'\n\nUsage: tool <COMMAND>\n" + more},
        {{"--version=2"}, "error: unexpected argument '--version=2' found\n\nUsage: tool <COMMAND>\n" + more},
        {{"run", "--version"}, "error: unexpected argument '--version' found\n" + run_usage + more},
        {{"help", "run", "extra"}, "error: unrecognized subcommand 'extra'\n\nUsage: tool <COMMAND>\n" + more},
        {{"group", "leaf", "--tag", "\xff"},
         "error: invalid UTF-8 was detected in one or more arguments\n\nUsage: tool group leaf --tag <TAG>\n" + more},
    };
    for (const auto& c : cases) {
        auto p = parse_args(c.args);
        // Stops here if the parse succeeded, because the lines below read the error.
        ASSERT_FALSE(p.result) << c.args.back();
        EXPECT_EQ(p.exit().status, 2) << c.args.back();
        EXPECT_TRUE(p.exit().to_stderr) << c.args.back();
        EXPECT_EQ(p.text(), c.text);
    }
}

TEST(ArgParser, VersionOnlyOnTheRoot) {
    for (const char* flag : {"-V", "--version"}) {
        auto p = parse_args({flag});
        EXPECT_EQ(p.exit().status, 0);
        EXPECT_FALSE(p.exit().to_stderr);
        // Compared without removing styles, so the version line must be plain text.
        EXPECT_EQ(p.exit().text, "tool 1.0\n");
    }
}

TEST(ArgParser, HelpScreens) {
    const std::string root_help =
        "A test tool.\n\nUsage: tool <COMMAND>\n\nCommands:\n"
        "  run    Run a thing\n"
        "  group  A group\n"
        "  help   Print this message or the help of the given subcommand(s)\n"
        "\nOptions:\n  -h, --help     Print help\n  -V, --version  Print version\n";
    // All three spellings must give the same screen, as a success on standard output.
    for (auto args : {std::vector<std::string>{"--help"}, {"-h"}, {"help"}}) {
        auto p = parse_args(args);
        EXPECT_EQ(p.exit().status, 0);
        EXPECT_FALSE(p.exit().to_stderr);
        EXPECT_EQ(p.text(), root_help);
    }
    // The widest visible entry, "--offset <OFFSET>", ends at column 23, so the descriptions start
    // two columns later, at 25. The hidden mode option is left out and does not count towards the
    // width. An entry with no description ends without trailing spaces, but a default or a list of
    // choices is still shown.
    const std::string run_help =
        "Run a thing\n\nUsage: tool run [OPTIONS] <NAME>\n\nArguments:\n  <NAME>\n\nOptions:\n"
        "      --once             Run once\n"
        "      --level <LEVEL>    [default: low] [possible values: low, high]\n"
        "      --count <COUNT>\n"
        "      --offset <OFFSET>\n"
        "      --cmd <CMD>...\n"
        "  -h, --help             Print help\n";
    EXPECT_EQ(parse_args({"run", "--help"}).text(), run_help);
    EXPECT_EQ(parse_args({"help", "run"}).text(), run_help);
    // Help wins over errors that come after it, not over those before it.
    EXPECT_EQ(parse_args({"run", "-h", "--bogus"}).exit().status, 0);
    EXPECT_EQ(parse_args({"run", "--bogus", "-h"}).exit().status, 2);
}

// A command that only groups others cannot run by itself, so its help is printed as an error with
// status 2. The hidden subcommand is not listed, and there is no version option below the root.
TEST(ArgParser, MissingSubcommandShowsHelpOnStandardError) {
    auto p = parse_args({"group"});
    EXPECT_EQ(p.exit().status, 2);
    EXPECT_TRUE(p.exit().to_stderr);
    EXPECT_EQ(p.text(),
              "A group\n\nUsage: tool group <COMMAND>\n\nCommands:\n"
              "  leaf  A leaf\n"
              "  help  Print this message or the help of the given subcommand(s)\n"
              "\nOptions:\n  -h, --help  Print help\n");
    EXPECT_EQ(parse_args({}).exit().status, 2);
    // Hidden subcommands are still accepted and have their own help.
    EXPECT_TRUE(parse_args({"group", "secret"}).result);
    EXPECT_EQ(parse_args({"help", "group", "secret"}).exit().status, 0);
}

// One description that does not fit beside its option switches the whole list to the stacked
// layout: even the short help entry moves to its own line, and blank lines separate the entries.
// The text is indented by 10 columns and its first line has 88 characters, which makes 98; adding
// " at" would make 101, past the limit of 100, so the break comes before it.
TEST(ArgParser, LongHelpTextsMoveBelowTheirOption) {
    // Static storage is needed because the constexpr command refers to this array instead of
    // holding a copy.
    static constexpr ArgSpec args[] = {
        {.id = "a", .style = ArgStyle::Switch, .long_name = "a"},
        {.id = "long",
         .style = ArgStyle::Option,
         .long_name = "long",
         .value_name = "LONG",
         .default_value = "x",
         .help = "A help text that is long enough that it cannot share a line with its option, so it wraps at "
                 "one hundred columns."},
    };
    static constexpr CommandSpec cmd{.name = "wide", .about = "Wide.", .args = args};
    std::vector<std::string> argv{"wide", "--help"};
    EXPECT_EQ(output::strip_styles(parse(cmd, argv, {}).error().text),
              "Wide.\n\nUsage: wide [OPTIONS]\n\nOptions:\n"
              "      --a\n\n"
              "      --long <LONG>\n"
              "          A help text that is long enough that it cannot share a line with its option, so it wraps\n"
              "          at one hundred columns.\n"
              "          [default: x]\n\n"
              "  -h, --help\n"
              "          Print help\n");
}

// Reads the raw exit text, since text() would strip the codes being checked: bold and underline
// for a heading, bold for a command name. The parser leaves them in, so the code that prints the
// text decides whether they stay.
TEST(ArgParser, HelpIsStyledForTheConsoleToKeepOrStrip) {
    std::string text = parse_args({"--help"}).exit().text;
    EXPECT_NE(text.find("\x1b[1m\x1b[4mUsage:\x1b[0m"), std::string::npos);
    EXPECT_NE(text.find("\x1b[1mrun\x1b[0m"), std::string::npos);
}

}  // namespace
}  // namespace corvane::cli

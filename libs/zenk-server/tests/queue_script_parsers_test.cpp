// The queue forms of if-shell and source-file: arguments (words and braced
// blocks) in, the record or the error text out.
#include "queue/queue_invocation.hpp"
#include "queue/script_parsers.hpp"
#include "queue_parser_test_support.hpp"

namespace zenk::server::queue {
namespace {

using namespace parser_testing;
using core::command_parser::CommandArgument;
using core::command_parser::ParsedCommand;
using core::command_parser::ParsedCommands;

// A block argument: the commands of one "{ ... }".
CommandArgument script_block(std::string name) {
    // The name is the only thing that tells one block from another here, so a test can check which
    // block ended up in which field.
    ParsedCommands commands;
    commands.push_command(ParsedCommand{std::move(name), {}, 1});
    return CommandArgument::block(std::move(commands));
}

// Words, with "{name}" standing for a block holding the command `name`.
ParsedCommand script_command(std::string name, std::vector<std::string> list) {
    ParsedCommand command{std::move(name), {}, 1};
    for (auto& word : list) {
        // The length test leaves a bare `{}` as text, since it names no command. `{kill-pane}` has
        // 11 characters, so the substring takes 9 from position 1. A word such as `work:{end}`
        // does not begin with a brace and stays text.
        if (word.size() > 2 && word.front() == '{' && word.back() == '}') {
            command.args.push_back(script_block(word.substr(1, word.size() - 2)));
        } else {
            command.args.push_back(CommandArgument::text(std::move(word)));
        }
    }
    return command;
}

// Wraps the two parsers so that a test gives only words and, where it matters, a working
// directory.
class QueueScriptParsers : public QueueParserFixture {
protected:
    proto::Result<ParsedIfShellCommand> if_shell(std::vector<std::string> list,
                                                 const std::optional<std::string>& cwd = std::nullopt) {
        return parse_queued_if_shell(script_command("if-shell", std::move(list)), cwd, sessions, context);
    }
    proto::Result<ParsedSourceFileCommand> source_file(std::vector<std::string> list,
                                                       const std::optional<std::string>& cwd = std::nullopt) {
        return parse_queued_source_file(script_command("source-file", std::move(list)), cwd, sessions, context);
    }
    // Turns either record type into one comparable string; a successful parse yields a marker that
    // equals no expected error.
    template <class Record>
    static std::string script_error(const proto::Result<Record>& result) {
        return result ? "<parsed>" : result.error().message();
    }
};

TEST_F(QueueScriptParsers, IfShellRecords) {
    // `-b` and `-t work` are taken as flags, then three arguments follow in fixed order:
    // condition, then command, else command. The first two are text and the last is a block, which
    // shows that the kinds may be mixed.
    auto plain = if_shell({"-b", "-t", "work", "true", "display-message yes", "{kill-pane}"}, "/srv");
    ASSERT_TRUE(plain) << plain.error();
    ParsedIfShellCommand expected;
    // The session name alone is resolved to its pane, 1.0.
    expected.target = proto::Target{pane("work", 1, 0)};
    expected.condition = "true";
    expected.then_command = CommandArgument::text("display-message yes");
    expected.else_command = script_block("kill-pane");
    expected.cwd = "/srv";
    expected.background = true;
    EXPECT_EQ(*plain, expected);

    // A two-character word that is no flag is the condition.
    auto condition = if_shell({"-x", "true", "{list-panes}"});
    ASSERT_TRUE(condition) << condition.error();
    EXPECT_EQ(condition->condition, "-x");
    EXPECT_EQ(condition->then_command, CommandArgument::text("true"));
    EXPECT_EQ(condition->else_command, script_block("list-panes"));
    // Without `-t` the target stays empty: the context's current pane is not filled in here.
    EXPECT_FALSE(condition->target);

    // Flags share a word, and a target is glued to its letter.
    auto glued = if_shell({"-Ftwork", "1", "{list-panes}"});
    ASSERT_TRUE(glued) << glued.error();
    EXPECT_TRUE(glued->format);
    // `-Ftwork` reads as the flag `F`, then `t`, which takes the remaining letters `work` as its
    // value.
    EXPECT_EQ(glued->target, proto::Target{pane("work", 1, 0)});
    EXPECT_EQ(glued->condition, "1");

    // `--` ends the flags, so `-b` is the condition and must not switch on background as well.
    // With only two arguments there is no else command.
    auto format = if_shell({"-F", "--", "-b", "{list-panes}"});
    ASSERT_TRUE(format) << format.error();
    EXPECT_TRUE(format->format);
    EXPECT_FALSE(format->background);
    EXPECT_EQ(format->condition, "-b");
    EXPECT_FALSE(format->else_command);
}

TEST_F(QueueScriptParsers, IfShellErrors) {
    // Covers too many arguments, too few, and blocks where only text will do. The last row has no
    // "server error: " prefix because resolving `gone` fails with a different kind of error, which
    // is passed on with its own text.
    const struct {
        std::vector<std::string> words;
        std::string error;
    } cases[] = {
        {{"true", "a", "b", "more"}, server_error("unexpected argument 'more' for if-shell")},
        {{"true", "a", "b", "{kill-pane}"}, server_error("unexpected argument '{ ... }' for if-shell")},
        {{"-F"}, server_error("missing if-shell condition")},
        {{"true"}, server_error("missing if-shell then command")},
        {{"{kill-pane}", "a"}, server_error("if-shell condition must be a string argument")},
        {{"-t"}, server_error("missing -t target")},
        {{"-t", "{kill-pane}", "true", "a"}, server_error("-t target must be a string argument")},
        {{"-t", "gone", "true", "a"}, "invalid target 'gone': can't find pane: gone"},
    };
    // The first word labels a failing row, so every row needs at least one word.
    for (const auto& c : cases) EXPECT_EQ(script_error(if_shell(c.words)), c.error) << c.words.front();
}

TEST_F(QueueScriptParsers, SourceFileRecords) {
    // `-qn` sets quiet and parse-only. Unlike if-shell, this command takes any further words as a
    // list of paths, kept in order.
    auto grouped = source_file({"-qn", "a.conf", "b.conf"}, "/home");
    ASSERT_TRUE(grouped) << grouped.error();
    ParsedSourceFileCommand expected;
    expected.paths = {"a.conf", "b.conf"};
    expected.cwd = "/home";
    expected.quiet = true;
    expected.parse_only = true;
    EXPECT_EQ(*grouped, expected);

    // A lone dash is a path and not an empty group of flags.
    EXPECT_EQ(source_file({"-"})->paths, std::vector<std::string>{"-"});
    // The letters after -t are its value.
    auto glued = source_file({"-qtwork:1", "x"});
    ASSERT_TRUE(glued) << glued.error();
    // `q` counts as a flag before `t` takes the rest of the word, `work:1`.
    EXPECT_TRUE(glued->quiet);
    EXPECT_EQ(glued->target, pane("work", 1, 0));
    EXPECT_EQ(glued->paths, std::vector<std::string>{"x"});
    // `-vF` sets verbose and path expansion. After `--`, `-q` is a path, hence the check that
    // quiet stays off.
    auto flags = source_file({"-vF", "-t", "work:1", "--", "-q"});
    ASSERT_TRUE(flags) << flags.error();
    EXPECT_TRUE(flags->verbose);
    EXPECT_TRUE(flags->expand_paths);
    EXPECT_FALSE(flags->quiet);
    EXPECT_EQ(flags->paths, std::vector<std::string>{"-q"});
    // `work:1` names a window; the record holds a pane, so its pane 0 is expected.
    EXPECT_EQ(flags->target, pane("work", 1, 0));
    // A text that is no plain pane form is resolved against the store.
    auto resolved = source_file({"-t", "work:{end}", "x"});
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_EQ(resolved->target, pane("work", 1, 0));
    // A session alone is its current pane: its windows count from 1 here,
    // so there is no window 0 to fall back on.
    auto session = source_file({"-t", "work", "x"});
    ASSERT_TRUE(session) << session.error();
    EXPECT_EQ(session->target, pane("work", 1, 0));
}

TEST_F(QueueScriptParsers, SourceFileErrors) {
    // An unknown letter refuses the whole word: `-qx` is reported in full although `q` is known.
    // Options without a path are refused, and `--` does not count as one.
    const struct {
        std::vector<std::string> words;
        std::string error;
    } cases[] = {
        {{"-x", "a"}, server_error("unsupported source-file flag: -x")},
        {{"-qx", "a"}, server_error("unsupported source-file flag: -qx")},
        {{"-q"}, server_error("source-file requires path")},
        {{"--"}, server_error("source-file requires path")},
        {{"-t"}, server_error("missing -t target")},
        {{"a", "{kill-pane}"}, server_error("source-file path must be a string argument")},
    };
    for (const auto& c : cases) EXPECT_EQ(script_error(source_file(c.words)), c.error) << c.words.front();
}

// The switch hands both commands to their parsers, blocks and all.
TEST_F(QueueScriptParsers, TheInvocationCarriesTheRecords) {
    // The working directory is handed to the invocation, not to the parser, and has to arrive in
    // the record unchanged.
    auto shell = parse_queue_invocation(script_command("if-shell", {"true", "{kill-pane}"}), "/w", sessions, context);
    ASSERT_TRUE(shell) << shell.error();
    EXPECT_EQ(std::get<ParsedIfShellCommand>(shell->value).cwd, "/w");
    auto source = parse_queue_invocation(script_command("source-file", {"a"}), std::nullopt, sessions, context);
    ASSERT_TRUE(source) << source.error();
    EXPECT_EQ(std::get<ParsedSourceFileCommand>(source->value).paths, std::vector<std::string>{"a"});
}

// run-shell becomes the request the command line sends: flags in front,
// the delay glued or not, and the words after the flags as one command;
// without -t it is run for the queue's current pane.
TEST_F(QueueScriptParsers, RunShellRequests) {
    // Starts from the default request with the current pane as target, then lets `fill` change
    // what the row is about. Whole requests are compared, so a field that `fill` leaves alone must
    // still have its default.
    const auto request = [](std::string command, auto fill) {
        proto::RunShellRequest expected;
        expected.command = std::move(command);
        expected.target = pane("work", 1, 0);
        fill(expected);
        return expected;
    };
    // For rows that expect nothing beyond the command and the default target.
    const auto none = [](proto::RunShellRequest&) {};
    // One word is kept as it is, several are quoted one by one: `echo a b` against `'echo' 'a'
    // 'b'`. With `-C` the words are joined unquoted, since they are commands and not shell text. A
    // delay alone is enough, with an empty command; no words, or `-b` alone, are refused. A
    // repeated `-d` keeps the last value, 0.5, and the glued `-dsoon` gives the same error as the
    // separate form.
    const struct {
        std::vector<std::string> words;
        proto::Result<proto::RunShellRequest> expected;
    } cases[] = {
        {{"echo a b"}, request("echo a b", none)},
        {{"echo", "a", "b"}, request("'echo' 'a' 'b'", none)},
        {{"-d", "2"}, request("", [](auto& r) { r.delay_seconds = 2.0; })},
        {{"-d0.5", "x"}, request("x", [](auto& r) { r.delay_seconds = 0.5; })},
        {{"-d", "1", "-d", "0.5", "x"}, request("x", [](auto& r) { r.delay_seconds = 0.5; })},
        {{"-x", "y"}, request("'-x' 'y'", none)},
        {{"-b", "-E", "--", "-b"}, request("-b", [](auto& r) { r.background = r.show_stderr = true; })},
        {{"-C", "display-message", "hi"}, request("display-message hi", [](auto& r) { r.as_commands = true; })},
        {{"-c", "/w", "pwd"}, request("pwd", [](auto& r) { r.start_directory = "/w"; })},
        {{"-t", "work:1.0", "x"}, request("x", [](auto& r) { r.target = pane("work", 1, 0); })},
        {{}, std::unexpected(proto::ZenkError::server("run-shell requires command"))},
        {{"-b"}, std::unexpected(proto::ZenkError::server("run-shell requires command"))},
        {{"-d"}, std::unexpected(proto::ZenkError::server("missing -d delay"))},
        {{"-d", "soon", "x"},
         std::unexpected(proto::ZenkError::server("run-shell -d expects a floating-point number: invalid float literal"))},
        {{"-dsoon", "x"},
         std::unexpected(proto::ZenkError::server("run-shell -d expects a floating-point number: invalid float literal"))},
        {{"-c"}, std::unexpected(proto::ZenkError::server("missing -c start-directory"))},
        {{"-t"}, std::unexpected(proto::ZenkError::server("missing -t target"))},
    };
    for (const auto& c : cases) {
        auto parsed = parse_queue_invocation(script_command("run-shell", c.words), std::nullopt, sessions, context);
        // One row has no words at all, and `front()` of an empty vector is undefined, so that row
        // gets a label of its own.
        const std::string label = c.words.empty() ? "(none)" : c.words.front();
        // An expected error is compared as a whole value, not only by its text. The `continue`
        // keeps the row away from the checks below, which need a parsed request.
        if (!c.expected) {
            ASSERT_FALSE(parsed) << label;
            EXPECT_EQ(parsed.error(), c.expected.error()) << label;
            continue;
        }
        ASSERT_TRUE(parsed) << label << ": " << parsed.error();
        // The invocation's value must hold a request, and that request must be a run-shell;
        // `get_if` gives null for another kind, so the pointer is asserted before it is
        // dereferenced.
        const auto* sent = std::get<proto::Request>(parsed->value).get_if<proto::RequestKind::RunShell>();
        ASSERT_NE(sent, nullptr) << label;
        EXPECT_EQ(*sent, *c.expected) << label;
    }
    // With no session to run for, there is no target.
    auto alone = parse_queue_invocation(script_command("run-shell", {"x"}), std::nullopt, empty_sessions, empty_context);
    // The parse still succeeds: unlike the pane commands, run-shell can do without a target, and
    // the request then carries none.
    ASSERT_TRUE(alone) << alone.error();
    EXPECT_EQ(std::get<proto::Request>(alone->value).get_if<proto::RequestKind::RunShell>()->target, std::nullopt);
}

}  // namespace
}  // namespace zenk::server::queue

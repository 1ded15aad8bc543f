// The queue forms of command-prompt, confirm-before and the prompt-history
// commands: arguments in, the record or the error text out.
#include "queue/prompt_parsers.hpp"
#include "queue/queue_invocation.hpp"
#include "queue_parser_test_support.hpp"

namespace zenk::server::queue {
namespace {

using namespace parser_testing;
using core::command_parser::CommandArgument;
using core::command_parser::ParsedCommand;
using core::command_parser::ParsedCommands;

// Serves both as input and as expected value. Each call builds a new block, so the comparisons
// rest on the content of the block, one kill-pane command.
CommandArgument prompt_block() {
    ParsedCommands commands;
    commands.push_command(ParsedCommand{"kill-pane", {}, 1});
    return CommandArgument::block(std::move(commands));
}

// Words, with "{}" standing for a block.
ParsedCommand prompt_command(std::string name, std::vector<std::string> list) {
    // Built directly, without the command-line parser, so a test decides for itself which
    // arguments are text and which are blocks.
    ParsedCommand command{std::move(name), {}, 1};
    for (auto& word : list) {
        // Only the exact word `{}` becomes a block; a text argument of two braces cannot be
        // written with this helper.
        command.args.push_back(word == "{}" ? prompt_block() : CommandArgument::text(std::move(word)));
    }
    return command;
}

// Dereferencing the result is valid only after a successful parse, so the tests with longer
// records assert success first.
proto::Result<ParsedCommandPromptCommand> command_prompt(std::vector<std::string> list) {
    return parse_queued_command_prompt(prompt_command("command-prompt", std::move(list)));
}
proto::Result<ParsedConfirmBeforeCommand> confirm_before(std::vector<std::string> list) {
    return parse_queued_confirm_before(prompt_command("confirm-before", std::move(list)));
}
// A template because the record types differ, while a failure of either holds the same kind of
// error. The marker makes an accepted command fail as a text mismatch.
template <class Record>
std::string prompt_error(const proto::Result<Record>& result) {
    return result ? "<parsed>" : result.error().message();
}

TEST(QueuePromptParsers, CommandPromptRecords) {
    // `-1p` is two flags in one word: `1` takes no value, and `p` ends the word and so takes the
    // next one, `Name:`.
    auto grouped = command_prompt({"-1p", "Name:", "rename-window '%%'"});
    ASSERT_TRUE(grouped) << grouped.error();
    // Comparing whole records also checks the fields left at their defaults, such as the type and
    // the client.
    ParsedCommandPromptCommand expected;
    expected.prompts = "Name:";
    expected.command_template = CommandArgument::text("rename-window '%%'");
    expected.mode = prompt_mode::kSingleKey;
    EXPECT_EQ(*grouped, expected);

    // The value may be glued to its letter. Without further words the template stays empty, which
    // is no error for command-prompt.
    EXPECT_EQ(command_prompt({"-pName:"})->prompts, "Name:");
    EXPECT_FALSE(command_prompt({"-pName:"})->command_template);
    // Modes exclude each other by rank, not by position: `-N` wins over a later `-k`, and `-k`
    // over `-e` in `-ke`.
    EXPECT_EQ(command_prompt({"-N", "-k"})->mode, prompt_mode::kNumeric);
    auto incremental = command_prompt({"-i"});
    EXPECT_EQ(incremental->mode, prompt_mode::kIncremental);
    // Background is set although `-b` was not given: `-i` implies it.
    EXPECT_TRUE(incremental->background);
    EXPECT_EQ(command_prompt({"-ke"})->mode, prompt_mode::kKey);
    EXPECT_EQ(command_prompt({"-e"})->mode, prompt_mode::kEdit);

    // `-bFl` sets three flags that take no value; each valued flag then takes the word after it,
    // and the block at the end becomes the template.
    auto all =
        command_prompt({"-bFl", "-I", "a,b", "-T", "window-target", "-t", "/dev/pts/3", "-p", "x", "-p", "y", "{}"});
    ASSERT_TRUE(all) << all.error();
    EXPECT_TRUE(all->background && all->format && all->literal);
    EXPECT_EQ(all->inputs, "a,b");
    EXPECT_EQ(all->type, PromptType::WindowTarget);
    EXPECT_EQ(all->target_client, "/dev/pts/3");
    // A repeated `-p` replaces the earlier value, so `x` is gone and not joined with `y`.
    EXPECT_EQ(all->prompts, "y");
    EXPECT_EQ(all->command_template, prompt_block());
    // None of `-1`, `-N`, `-i`, `-k` or `-e` was given, so no mode is set.
    EXPECT_EQ(all->mode, prompt_mode::kNone);
    EXPECT_EQ(command_prompt({"-Tsearch"})->type, PromptType::Search);
    // After `--` a word with a dash is the template and not an unsupported flag.
    EXPECT_EQ(command_prompt({"--", "-x"})->command_template, CommandArgument::text("-x"));
}

TEST(QueuePromptParsers, ConfirmBeforeRecords) {
    auto plain = confirm_before({"kill-server"});
    ASSERT_TRUE(plain) << plain.error();
    ParsedConfirmBeforeCommand expected;
    expected.command = CommandArgument::text("kill-server");
    EXPECT_EQ(*plain, expected);

    // `-by` is background plus default yes; in `-cn` the rest of the word, `n`, is the value of
    // `-c`.
    auto all = confirm_before({"-by", "-cn", "-p", "Sure?", "-t", "c1", "{}"});
    ASSERT_TRUE(all) << all.error();
    EXPECT_EQ(all->confirm_key, 'n');
    EXPECT_TRUE(all->background && all->default_yes);
    EXPECT_EQ(all->prompt, "Sure?");
    EXPECT_EQ(all->target_client, "c1");
    EXPECT_EQ(all->command, prompt_block());
    EXPECT_EQ(confirm_before({"-c", "~", "x"})->confirm_key, '~');
}

TEST(QueuePromptParsers, PromptErrors) {
    // `confirm` picks the parser. The key must be one printable character: `yes` is too long, and
    // a tab is a single character but still refused. A block in a refused position is shown as `{
    // ... }`, as it has no text of its own.
    const struct {
        bool confirm;
        std::vector<std::string> words;
        std::string error;
    } cases[] = {
        {false, {"-T", "bogus"}, server_error("unknown type: bogus")},
        {false, {"a", "b"}, server_error("unexpected argument 'b' for command-prompt")},
        {false, {"a", "{}"}, server_error("unexpected argument '{ ... }' for command-prompt")},
        {false, {"-x"}, server_error("unsupported command-prompt flag: -x")},
        {false, {"-p"}, server_error("missing command-prompt -p prompts")},
        {false, {"-p", "{}"}, server_error("command-prompt -p prompts must be a string argument")},
        {true, {"-c", "yes", "x"}, server_error("invalid confirm key")},
        {true, {"-c", "\t", "x"}, server_error("invalid confirm key")},
        {true, {"-x"}, server_error("unsupported confirm-before flag: -x")},
        {true, {"-b"}, server_error("missing confirm-before command")},
        {true, {"a", "b"}, server_error("unexpected argument 'b' for confirm-before")},
        {true, {"-t"}, server_error("missing confirm-before -t target-client")},
    };
    for (const auto& c : cases) {
        const std::string error =
            c.confirm ? prompt_error(confirm_before(c.words)) : prompt_error(command_prompt(c.words));
        EXPECT_EQ(error, c.error) << c.words.front();
    }
}

TEST(QueuePromptParsers, PromptHistory) {
    // The result is doubly wrapped: an optional that tells whether the name belongs to this
    // parser, and inside it the record or the error.
    auto history = [](std::string_view name, std::vector<std::string> words) {
        return parse_prompt_history_queue_command(name, std::move(words));
    };
    // Another command's name gives an empty optional rather than an error, so a caller can go on
    // to other parsers.
    EXPECT_FALSE(history("show-buffer", {}));
    // Two dereferences, one for each layer. The boolean tells clear (true) from show (false); no
    // `-T` leaves the type empty.
    EXPECT_EQ(**history("clear-prompt-history", {}), (PromptHistoryAction{true, std::nullopt}));
    EXPECT_EQ(**history("show-prompt-history", {"-T", "search", "-T", "target"}),
              (PromptHistoryAction{false, PromptType::Target}));
    EXPECT_EQ(**history("show-prompt-history", {"--"}), (PromptHistoryAction{false, std::nullopt}));
    const struct {
        std::vector<std::string> words;
        std::string error;
    } cases[] = {
        {{"-T", "bogus"}, server_error("invalid type: bogus")},
        {{"extra"}, server_error("unexpected argument 'extra' for show-prompt-history")},
        {{""}, server_error("unexpected argument '' for show-prompt-history")},
        {{"--", "-T"}, server_error("unexpected argument '-T' for show-prompt-history")},
        {{"-x"}, server_error("unsupported show-prompt-history flag: -x")},
        {{"-T"}, server_error("missing -T prompt-type")},
    };
    // A single dereference opens the optional and leaves the inner result, whose error is
    // compared. The name is recognised in every row, so the optional holds a value.
    for (const auto& c : cases) EXPECT_EQ(prompt_error(*history("show-prompt-history", c.words)), c.error);
}

// The switch reaches each parser, under the short name "confirm" too, and
// refuses blocks for the history commands as for any plain-word command.
TEST_F(QueueParserFixture, PromptCommandsThroughTheInvocation) {
    // No working directory is passed, as none of these commands records one.
    auto invoke = [&](std::string name, std::vector<std::string> words) {
        return parse_queue_invocation(prompt_command(std::move(name), std::move(words)), std::nullopt, sessions,
                                      context);
    };
    EXPECT_TRUE(std::holds_alternative<ParsedCommandPromptCommand>(invoke("command-prompt", {"{}"})->value));
    EXPECT_TRUE(std::holds_alternative<ParsedConfirmBeforeCommand>(invoke("confirm", {"{}"})->value));
    EXPECT_EQ(std::get<PromptHistoryAction>(invoke("clear-prompt-history", {"-T", "command"})->value),
              (PromptHistoryAction{true, PromptType::Command}));
    // Compares `text()`, not `message()`, so the expected string carries no "server error: "
    // prefix.
    EXPECT_EQ(invoke("show-prompt-history", {"{}"}).error().text(),
              "show-prompt-history does not accept a parsed command-list argument");
}

}  // namespace
}  // namespace zenk::server::queue

/*
 * Pins down the shared building blocks of the queue parsers: the word queue, the shell command
 * rebuilding, the string argument popping, the error builders and the number parsers. The queue
 * tests check both what a call returns and which words it leaves behind, since later calls
 * continue from there. The number tests check the limits of each type and the exact wording, which
 * combines the command, the flag and the reason for the failure.
 */
#include "queue/command_tokens.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "zenk/core/command_parser/parsed_commands.hpp"

namespace zenk::server::queue {
namespace {

using core::command_parser::CommandArgument;
using core::command_parser::ParsedCommands;

// Gives "<ok>" for a success, so a call that should have failed shows up as a text mismatch and no
// absent error is read.
template <typename T>
std::string tokens_error_text(const proto::Result<T>& result) {
    return result ? std::string("<ok>") : result.error().text();
}

TEST(QueueCommandTokens, RequiredOnEmptyFailsAndChangesNothing) {
    CommandTokens tokens;
    EXPECT_EQ(tokens_error_text(tokens.required("-t target")), "missing -t target");
    EXPECT_TRUE(tokens.empty());

    CommandTokens one(std::vector<std::string>{"a", "b"});
    // required removes the word it returns, while peek only looks, so "b" is at the front
    // afterwards.
    EXPECT_EQ(*one.required("name"), "a");
    EXPECT_EQ(*one.peek(), "b");
}

TEST(QueueCommandTokens, NoExtraNamesOnlyTheFirstWordLeft) {
    CommandTokens tokens(std::vector<std::string>{"x", "y"});
    EXPECT_EQ(tokens_error_text(tokens.no_extra("kill-session")), "unexpected argument 'x' for kill-session");
    // no_extra is a check and takes nothing: both words are still queued after the error, which
    // names just the first.
    EXPECT_EQ(tokens.size(), 2u);
    EXPECT_TRUE(CommandTokens().no_extra("kill-session").has_value());
}

TEST(QueueCommandTokens, RemainingJoinedTakesAllWithoutQuoting) {
    CommandTokens tokens(std::vector<std::string>{"echo", "it's", "a b"});
    // Word boundaries are lost: "a b" was one word and can't be told from two in the result. For
    // text that a shell will split again, rebuild_shell_command keeps them.
    EXPECT_EQ(tokens.remaining_joined(), "echo it's a b");
    EXPECT_TRUE(tokens.empty());
    EXPECT_EQ(tokens.remaining_joined(), "");
}

TEST(QueueCommandTokens, RebuildShellCommand) {
    // A single word passes through untouched, so its pipe still works as shell syntax. Several
    // words are each put in single quotes; a quote inside closes the string, adds an escaped quote
    // and reopens it, turning it's into 'it'\''s'.
    EXPECT_EQ(rebuild_shell_command({"ls -l | wc -l"}), "ls -l | wc -l");
    EXPECT_EQ(rebuild_shell_command({"echo", "it's"}), "'echo' 'it'\\''s'");
}

TEST(QueueCommandTokens, PopStringArgumentDropsABlockAndFails) {
    std::deque<CommandArgument> arguments;
    EXPECT_EQ(tokens_error_text(pop_string_argument(arguments, "command")), "missing command");

    // The block is removed even though the call fails. Two arguments become one, and the next call
    // starts at "next" instead of meeting the block again.
    arguments.push_back(CommandArgument::block(ParsedCommands{}));
    arguments.push_back(CommandArgument::text("next"));
    EXPECT_EQ(tokens_error_text(pop_string_argument(arguments, "command")), "command must be a string argument");
    ASSERT_EQ(arguments.size(), 1u);
    EXPECT_EQ(*pop_string_argument(arguments, "command"), "next");
}

TEST(QueueCommandTokens, ErrorValues) {
    EXPECT_EQ(missing_argument("rename-session", "a new name").text(), "rename-session requires a new name");
    EXPECT_EQ(unsupported_flag("list-sessions", "-x").text(), "unsupported list-sessions flag: -x");
    EXPECT_EQ(missing_argument("a", "b").kind(), proto::ZenkError::Kind::Server);
}

// One table covers both outcomes, because a parsed value is printed as text before it is compared.
struct IntegerCase {
    const char* text;
    const char* expected;  // the value printed, or the error text
};

TEST(QueueCommandTokens, ParseU16) {
    // One leading plus and leading zeros are accepted; spaces and a hex prefix are not. A minus
    // sign counts as an invalid digit, not as a number that is too small.
    const IntegerCase cases[] = {
        {"65535", "65535"},
        {"+7", "7"},
        {"0007", "7"},
        {"65536", "resize-pane -x expects an unsigned 16-bit integer: number too large to fit in target type"},
        {"-1", "resize-pane -x expects an unsigned 16-bit integer: invalid digit found in string"},
        {"", "resize-pane -x expects an unsigned 16-bit integer: cannot parse integer from empty string"},
        {"0x10", "resize-pane -x expects an unsigned 16-bit integer: invalid digit found in string"},
        {"+", "resize-pane -x expects an unsigned 16-bit integer: invalid digit found in string"},
        {" 1", "resize-pane -x expects an unsigned 16-bit integer: invalid digit found in string"},
    };
    for (const auto& c : cases) {
        auto result = parse_u16("resize-pane", "-x", c.text);
        EXPECT_EQ(result ? std::to_string(*result) : result.error().text(), c.expected) << "'" << c.text << "'";
    }
}

TEST(QueueCommandTokens, ParseI64U64AndUsize) {
    // The lowest value must parse directly: reading 9223372036854775808 first and negating it
    // would overflow. One less is refused as too small.
    EXPECT_EQ(*parse_i64("c", "-f", "-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(tokens_error_text(parse_i64("c", "-f", "-9223372036854775809")),
              "c -f expects an integer: number too small to fit in target type");
    EXPECT_EQ(*parse_u64("c", "-f", "18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(tokens_error_text(parse_u64("c", "-f", "18446744073709551616")),
              "c -f expects an unsigned 64-bit integer: number too large to fit in target type");
    // Takes neither a command nor a flag, and its error names send-keys -N, so that wording would
    // be misleading for another command.
    EXPECT_EQ(*parse_usize("12"), 12u);
    EXPECT_EQ(tokens_error_text(parse_usize("x")),
              "send-keys -N expects an unsigned integer: invalid digit found in string");
}

TEST(QueueCommandTokens, ParseF64) {
    EXPECT_DOUBLE_EQ(*parse_f64("c", "-f", "-1.5e2"), -150.0);
    // Infinity is a valid result, so a caller that needs a finite number has to check for it.
    EXPECT_TRUE(std::isinf(*parse_f64("c", "-f", "inf")));
    EXPECT_EQ(tokens_error_text(parse_f64("c", "-f", "")),
              "c -f expects a floating-point number: cannot parse float from empty string");
    EXPECT_EQ(tokens_error_text(parse_f64("c", "-f", "1.2.3")),
              "c -f expects a floating-point number: invalid float literal");
}

TEST(QueueCommandTokens, ParsePercentage) {
    // There are two separate limits. 101 and 255 parse as numbers and then fail the range check,
    // while 256 already fails the conversion and gets the message of an overflow. A percent sign
    // is not stripped.
    const IntegerCase cases[] = {
        {"0", "0"},
        {"100", "100"},
        {"007", "7"},
        {"101", "split-window -p expects a percentage between 0 and 100"},
        {"255", "split-window -p expects a percentage between 0 and 100"},
        {"256", "split-window -p expects a percentage: number too large to fit in target type"},
        {"5%", "split-window -p expects a percentage: invalid digit found in string"},
    };
    for (const auto& c : cases) {
        auto result = parse_percentage("split-window", "-p", c.text);
        EXPECT_EQ(result ? std::to_string(*result) : result.error().text(), c.expected) << "'" << c.text << "'";
    }
}

}  // namespace
}  // namespace zenk::server::queue

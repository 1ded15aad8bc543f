/*
 * Turns the words of one queued command into typed values, and malformed ones into server errors.
 * A per-command parser consumes a CommandTokens from the front and hands single words to the
 * number parsers, most of which go through one template, so their errors read alike. Other helpers
 * go the other way and build one text from several words, either with bare spaces or quoted for a
 * shell. Nothing is shared between calls; the state that changes is the word list being consumed.
 */
#include "queue/command_tokens.hpp"

#include <utility>

#include "zenk/core/command_parser/parsed_commands.hpp"
#include "zenk/text/number.hpp"

namespace zenk::server::queue {

namespace {

// The number parser's own reason goes after the colon, so the user sees both what the flag wants
// and why this word failed.
proto::ZenkError tokens_value_error(std::string_view command, std::string_view flag, std::string_view expectation,
                                    std::string_view reason) {
    return proto::ZenkError::server(std::string(command) + " " + std::string(flag) + " expects " + std::string(expectation) + ": " + std::string(reason));
}

// T decides which numbers fit, while `expectation` is only wording. Nothing ties the two together,
// so a caller that changes one must change the other.
template <typename T>
proto::Result<T> tokens_parse_integer(std::string_view command, std::string_view flag,
                                      std::string_view expectation, std::string_view text) {
    auto value = text::parse_int<T>(text);
    if (!value) return std::unexpected(tokens_value_error(command, flag, expectation, text::message(value.error())));
    return *value;
}

}  // namespace

// The strings are moved, not copied, into a deque, where taking the front word does not shift the
// rest.
CommandTokens::CommandTokens(std::vector<std::string> words)
    : words_(std::make_move_iterator(words.begin()), std::make_move_iterator(words.end())) {}

std::optional<std::string> CommandTokens::next() {
    if (words_.empty()) return std::nullopt;
    // The word is moved out before pop_front, which destroys the front element.
    std::string word = std::move(words_.front());
    words_.pop_front();
    return word;
}

proto::Result<std::string> CommandTokens::required(std::string_view value_name) {
    auto word = next();
    if (!word) return std::unexpected(proto::ZenkError::server("missing " + std::string(value_name)));
    return std::move(*word);
}

// Leaves the words in place and names just the first, so with "a b" left the error mentions 'a'
// alone.
proto::Result<void> CommandTokens::no_extra(std::string_view command) const {
    if (words_.empty()) return {};
    return std::unexpected(
        proto::ZenkError::server("unexpected argument '" + words_.front() + "' for " + std::string(command)));
}

std::string CommandTokens::remaining_joined() {
    const std::vector<std::string> words(std::make_move_iterator(words_.begin()),
                                         std::make_move_iterator(words_.end()));
    // Moving the strings out leaves their emptied shells in the deque. Without the clear, empty()
    // would still report words left.
    words_.clear();
    return join_words(words);
}

std::string join_words(const std::vector<std::string>& words) {
    std::string joined;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The index decides on the space, not the text so far, so an empty first word keeps its
        // separator: "" and "x" give " x".
        if (i > 0) joined += ' ';
        joined += words[i];
    }
    return joined;
}

std::string join_command_words(const std::vector<core::command_parser::CommandArgument>& arguments,
                               bool as_template) {
    // A lone block is asked for its text directly, not through its argument as in the loop below;
    // this is what leaves the braces off.
    if (arguments.size() == 1 && arguments.front().is_block()) {
        const auto& block = arguments.front().block();
        return as_template ? block.to_template_string() : block.to_source_string();
    }
    std::string joined;
    for (const auto& argument : arguments) {
        if (!joined.empty()) joined += ' ';
        if (argument.is_text()) {
            joined += argument.text();
        } else {
            joined += as_template ? argument.to_template_string() : argument.to_source_string();
        }
    }
    return joined;
}

std::string rebuild_shell_command(std::vector<std::string> words) {
    // A single word is returned unquoted, so the shell still splits it and expands what is in it.
    // Quoting it would turn "ls -l" into the name of one program.
    if (words.size() == 1) return std::move(words.front());
    std::string command;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) command += ' ';
        command += '\'';
        for (char c : words[i]) {
            // Nothing can be escaped inside single quotes in a shell, so a quote closes the
            // string, adds an escaped quote and opens a new string. The words echo and it's become
            // 'echo' 'it'\''s'.
            if (c == '\'') {
                command += "'\\''";
            } else {
                command += c;
            }
        }
        command += '\'';
    }
    return command;
}

proto::Result<std::string> pop_string_argument(std::deque<core::command_parser::CommandArgument>& arguments,
                                               std::string_view value_name) {
    if (arguments.empty()) return std::unexpected(proto::ZenkError::server("missing " + std::string(value_name)));
    auto argument = std::move(arguments.front());
    // Removed before the type check, so a rejected block is consumed as well.
    arguments.pop_front();
    if (argument.is_block()) {
        return std::unexpected(proto::ZenkError::server(std::string(value_name) + " must be a string argument"));
    }
    return argument.text();
}

proto::ZenkError missing_argument(std::string_view command, std::string_view value_name) {
    return proto::ZenkError::server(std::string(command) + " requires " + std::string(value_name));
}

proto::ZenkError unsupported_flag(std::string_view command, std::string_view flag) {
    return proto::ZenkError::server("unsupported " + std::string(command) + " flag: " + std::string(flag));
}

// The command and flag are fixed in the error text, so another command using this would report its
// bad value as one of send-keys -N.
proto::Result<std::uint64_t> parse_usize(std::string_view text) {
    return tokens_parse_integer<std::uint64_t>("send-keys", "-N", "an unsigned integer", text);
}

proto::Result<std::uint16_t> parse_u16(std::string_view command, std::string_view flag, std::string_view text) {
    return tokens_parse_integer<std::uint16_t>(command, flag, "an unsigned 16-bit integer", text);
}

proto::Result<std::uint64_t> parse_u64(std::string_view command, std::string_view flag, std::string_view text) {
    return tokens_parse_integer<std::uint64_t>(command, flag, "an unsigned 64-bit integer", text);
}

proto::Result<std::int64_t> parse_i64(std::string_view command, std::string_view flag, std::string_view text) {
    return tokens_parse_integer<std::int64_t>(command, flag, "an integer", text);
}

proto::Result<double> parse_f64(std::string_view command, std::string_view flag, std::string_view text) {
    // The shared template covers integers, so this repeats its steps with parse_double to give the
    // same form of error.
    auto value = text::parse_double(text);
    if (!value) {
        return std::unexpected(tokens_value_error(command, flag, "a floating-point number", text::message(value.error())));
    }
    return *value;
}

proto::Result<std::uint8_t> parse_percentage(std::string_view command, std::string_view flag, std::string_view text) {
    auto value = tokens_parse_integer<std::uint8_t>(command, flag, "a percentage", text);
    if (!value) return value;
    // A uint8_t holds up to 255, so 150 parses and has to be refused here; 0 and 100 both pass.
    if (*value > 100) {
        return std::unexpected(
            proto::ZenkError::server(std::string(command) + " " + std::string(flag) + " expects a percentage between 0 and 100"));
    }
    return *value;
}

}  // namespace zenk::server::queue

// The word cursor and value parsers shared by the command queue's
// per-command parsers.
//
// A parser receives the words of one command as CommandTokens, takes flags
// and values from the front and drops what is left. Every malformed value
// gives a one-line server error in a fixed wording ("missing -t target",
// "split-window -l expects an unsigned 16-bit integer: ...").
//
// Plain values and pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zenk/proto/error.hpp"

namespace zenk::core::command_parser {
class CommandArgument;
}

namespace zenk::server::queue {

// The remaining argument words of one queued command, taken from the front.
class CommandTokens {
public:
    CommandTokens() = default;
    explicit CommandTokens(std::vector<std::string> words);

    bool empty() const { return words_.empty(); }
    std::size_t size() const { return words_.size(); }
    // nullptr when empty.
    const std::string* peek() const { return words_.empty() ? nullptr : &words_.front(); }
    // Takes the first word.
    std::optional<std::string> next();
    // For parsers that need more than the front.
    std::deque<std::string>& words() { return words_; }

    // Takes the first word; "missing <value name>" when none is left.
    proto::Result<std::string> required(std::string_view value_name);
    // "unexpected argument '<word>' for <command>" naming the first word left.
    proto::Result<void> no_extra(std::string_view command) const;
    // Takes every word left, joined by one space without quoting.
    std::string remaining_joined();

private:
    std::deque<std::string> words_;
};

// The words joined by one space, without quoting.
std::string join_words(const std::vector<std::string>& words);

// The command list written after a command's flags as one text: words
// joined by one space without quoting, as join_words; a braced block as its
// commands' text (to_source_string, or to_template_string for a template
// whose "%%" a value replaces), in braces unless it stands alone.
std::string join_command_words(const std::vector<core::command_parser::CommandArgument>& arguments,
                               bool as_template);

// One word stays as written (a whole shell command); several words are each
// single-quoted and joined by spaces. REQUIRES: words is not empty.
std::string rebuild_shell_command(std::vector<std::string> words);

// Takes the first argument; "missing <value name>" when the list is empty,
// "<value name> must be a string argument" for a command block (dropped).
proto::Result<std::string> pop_string_argument(std::deque<core::command_parser::CommandArgument>& arguments,
                                               std::string_view value_name);

// "<command> requires <value name>".
proto::ZenkError missing_argument(std::string_view command, std::string_view value_name);
// "unsupported <command> flag: <word>".
proto::ZenkError unsupported_flag(std::string_view command, std::string_view flag);

// The count of send-keys -N.
proto::Result<std::uint64_t> parse_usize(std::string_view text);
proto::Result<std::uint16_t> parse_u16(std::string_view command, std::string_view flag, std::string_view text);
proto::Result<std::uint64_t> parse_u64(std::string_view command, std::string_view flag, std::string_view text);
proto::Result<std::int64_t> parse_i64(std::string_view command, std::string_view flag, std::string_view text);
proto::Result<double> parse_f64(std::string_view command, std::string_view flag, std::string_view text);
// 0 to 100.
proto::Result<std::uint8_t> parse_percentage(std::string_view command, std::string_view flag, std::string_view text);

}  // namespace zenk::server::queue

// CommandParser: turns command text into parsed command lists.
//
// A parser holds what a parse needs beforehand: the environment that "$NAME"
// expands from, the format values offered to "%if" conditions, home
// directories for "~user", and the command aliases. Parsing reads the text
// with the command lexer, decides "%if" branches at parse time, records
// NAME=value assignments (visible to the rest of the same text), then expands
// aliases and resolves every command name to its canonical table name.
// Parsing stops at the first error and returns no partial list.
//
// A parser is built per parse request and read-only during a parse; distinct
// parsers are independent. No I/O, no locks.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zenk/core/command_parser/command_table.hpp"
#include "zenk/core/command_parser/parse_error.hpp"
#include "zenk/core/command_parser/parsed_commands.hpp"

namespace zenk::core::command_parser {

using ParseResult = std::expected<ParsedCommands, CommandParseError>;

// What the parser reads of an environment store: its global variables in the
// store's own order, each with its value or none when marked as removed.
class GlobalEnvironmentSource {
public:
    using Visitor = std::function<void(std::string_view name, const std::optional<std::string>& value)>;
    virtual ~GlobalEnvironmentSource() = default;
    virtual void for_each_global(const Visitor& visit) const = 0;
};

class CommandParser {
public:
    // A parser with empty lists and the six built-in aliases.
    CommandParser();

    // Appends every global variable of the store that has a value.
    CommandParser with_environment_store(const GlobalEnvironmentSource& store) const;
    CommandParser with_format_value(std::string name, std::string value) const;
    // Several values at once, in order, as with_format_value one by one.
    CommandParser with_format_values(std::vector<std::pair<std::string, std::string>> values) const;
    CommandParser with_user_home(std::string user, std::string home) const;
    CommandParser with_default_home(std::string home) const;

    ParseResult parse(std::string_view text) const;
    // Like parse, but the list runs as one group in the command queue.
    ParseResult parse_one_group(std::string_view text) const;
    ParseResult parse_inner(std::string_view text, bool in_alias, bool one_group) const;
    // Command-line words: no lexing; ";" (alone or at a word's end) separates
    // commands and "\;" at a word's end stands for a literal ";".
    ParseResult parse_arguments(std::span<const std::string> words) const;

    // Expands aliases (unless in_alias) and resolves every command name,
    // nested blocks included, to its canonical name.
    ParseResult expand_and_lookup(ParsedCommands commands, bool in_alias) const;

    // The value of the last environment entry with that exact name.
    std::optional<std::string> lookup_environment(std::string_view name) const;
    // The home directory of a "~" (empty user) or "~user".
    std::optional<std::string> expand_tilde(std::string_view user) const;

    const std::vector<std::pair<std::string, std::string>>& format_values() const {
        return format_values_;
    }
    const std::vector<CommandAlias>& aliases() const { return aliases_; }

private:
    std::vector<std::pair<std::string, std::string>> environment_;
    std::vector<std::pair<std::string, std::string>> format_values_;
    std::vector<std::pair<std::string, std::string>> user_homes_;
    std::vector<CommandAlias> aliases_;
    std::optional<std::string> default_home_;
};

// Parses a text with a fresh CommandParser.
ParseResult parse_command_string(std::string_view text);

// A command named by the first argument (which must be a word) with the rest
// as its arguments; "no command" at `line` otherwise.
std::expected<ParsedCommand, CommandParseError> command_from_arguments(
    std::vector<CommandArgument> arguments, std::size_t line);

// Truth of a "%if" condition: formats in it are expanded against the values
// (the last value of a name wins); the result is false when empty or "0".
bool condition_is_true(std::span<const std::pair<std::string, std::string>> format_values,
                       std::string_view condition);

}  // namespace zenk::core::command_parser

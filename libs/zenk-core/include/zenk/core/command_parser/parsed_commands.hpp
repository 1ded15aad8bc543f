// Parsed command lists: what the command parser hands to the executor, key
// bindings and command-valued options.
//
// A ParsedCommands is an ordered list of ParsedCommand (a name, its arguments
// and the line it came from) plus the NAME=value assignments the text made.
// An argument is either a word or a nested command block written in braces.
// Every list prints back as canonical command text with to_command_string,
// which parses again to the same commands.
//
// Plain value types (deep copies); no shared state.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zenk::core::command_parser {

struct ParsedCommands;

// One argument of a command: a word (after quote removal and expansion) or a
// command block.
class CommandArgument {
public:
    static CommandArgument text(std::string word);
    static CommandArgument block(ParsedCommands commands);

    CommandArgument(const CommandArgument& other);
    CommandArgument(CommandArgument&&) noexcept = default;
    CommandArgument& operator=(const CommandArgument& other);
    CommandArgument& operator=(CommandArgument&&) noexcept = default;
    ~CommandArgument();

    bool is_text() const { return block_ == nullptr; }
    bool is_block() const { return block_ != nullptr; }
    // REQUIRES: is_text().
    const std::string& text() const { return text_; }
    // REQUIRES: is_block().
    const ParsedCommands& block() const { return *block_; }
    ParsedCommands& block() { return *block_; }

    // A word quoted when needed; a block as "{ ... }".
    std::string to_command_string() const;
    // The same, but a word holding "%" is always quoted (see
    // ParsedCommands::to_template_string).
    std::string to_template_string() const;
    // The same, each word quoted as quote_source_word does.
    std::string to_source_string() const;

    friend bool operator==(const CommandArgument& a, const CommandArgument& b);

private:
    CommandArgument() = default;
    std::string text_;
    std::unique_ptr<ParsedCommands> block_;
};

struct ParsedCommand {
    std::string name;
    std::vector<CommandArgument> args;
    std::size_t line = 1;

    // The name followed by each argument, joined by single spaces.
    std::string to_command_string() const;
    std::string to_template_string() const;

    friend bool operator==(const ParsedCommand&, const ParsedCommand&) = default;
};

struct EnvironmentAssignment {
    std::string name;
    std::string value;
    bool hidden = false;

    // Splits an assignment word at its first "="; a word without one gives
    // the whole word as name and an empty value.
    static EnvironmentAssignment from_equals(std::string_view word, bool hidden);

    friend bool operator==(const EnvironmentAssignment&, const EnvironmentAssignment&) = default;
};

struct ParsedCommands {
    std::vector<ParsedCommand> commands;
    std::vector<EnvironmentAssignment> assignments;
    // Set for lists that run as one group (a failure cancels all the rest).
    bool one_group = false;

    void push_command(ParsedCommand command) { commands.push_back(std::move(command)); }
    // The commands alone; the assignments are dropped.
    std::vector<ParsedCommand> into_commands() && { return std::move(commands); }
    // Appends the other list's assignments, then its commands; one_group is kept.
    void append(ParsedCommands other);

    // The commands' canonical texts joined by " ; " (assignments not shown).
    std::string to_command_string() const;
    // The text of a template whose "%%" and "%1" to "%9" a prompt's answers
    // replace: as to_command_string, but every word holding "%" is quoted, so
    // that an answer put in its place stays one word (spaces included), as
    // it did where the template was written as '%%'.
    std::string to_template_string() const;
    // Text that reads back as these very commands with any parser, whatever
    // its environment: as to_command_string, but words quoted by
    // quote_source_word. For text sent on to be parsed again and for listings
    // meant to be read back as configuration.
    std::string to_source_string() const;

    friend bool operator==(const ParsedCommands&, const ParsedCommands&) = default;
};

// How a word prints in command text: as it is, or single-quoted when it is
// empty or holds white space or any of  " # ' ; { }.
std::string quote_command_word(std::string_view word);
// As quote_command_word, and also a word holding "$", "~" or a backslash,
// which the lexer would expand or unescape when reading it again.
std::string quote_source_word(std::string_view word);

}  // namespace zenk::core::command_parser

// The command grammar: statements separated by ";" or line ends, brace
// blocks as arguments, "%if" directives decided at parse time, NAME=value and
// "%hidden" assignments. Reads tokens from one Lexer with one token of
// lookahead.
//
// One GrammarParser per parse of one text; not shared between threads.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "command_parser/lexer.hpp"
#include "zenk/core/command_parser/parsed_commands.hpp"

namespace zenk::core::command_parser {

class GrammarParser {
public:
    GrammarParser(std::string_view text, const CommandParser& parser, bool one_group);

    // The whole text as one list (before alias expansion and lookup).
    std::expected<ParsedCommands, CommandParseError> parse_all();

private:
    // Directive kinds at which a branch body stops.
    struct Stops {
        bool at_else = false;
        bool at_elif = false;
        bool at_endif = false;
    };

    std::expected<const LexToken*, CommandParseError> peek();
    LexToken consume();

    std::expected<ParsedCommands, CommandParseError> parse_until(Stops stops, bool in_braces,
                                                                 bool active);
    std::expected<ParsedCommands, CommandParseError> parse_statements(Stops stops, bool in_braces,
                                                                      bool active);
    std::expected<ParsedCommand, CommandParseError> parse_command(bool active);
    std::expected<void, CommandParseError> parse_assignment(ParsedCommands& list, bool active);
    std::expected<void, CommandParseError> parse_hidden(ParsedCommands& list, bool active);
    std::expected<void, CommandParseError> parse_conditional(ParsedCommands& list, bool active);

    Lexer lexer_;
    const CommandParser& parser_;
    std::optional<LexToken> peeked_;
    bool one_group_;
    std::size_t depth_ = 0;
};

// How deeply blocks and "%if" branches may nest.
inline constexpr std::size_t kMaxNesting = 100;

}  // namespace zenk::core::command_parser

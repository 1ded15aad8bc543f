// The command table: the 90 commands of the command language, each with its
// canonical name and at most one short alias, and the lookup that resolves a
// typed name (alias, exact name or unambiguous prefix) to its row. Also the
// six built-in command aliases that a parser expands before lookup.
//
// Constant data and pure functions; safe for concurrent use.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "zenk/core/command_parser/parse_error.hpp"

namespace zenk::core::command_parser {

struct CommandEntry {
    std::string_view name;
    std::string_view alias;  // empty when the command has none
};

// A command name replaced, before table lookup, by the command text `value`.
struct CommandAlias {
    std::string name;
    std::string value;

    friend bool operator==(const CommandAlias&, const CommandAlias&) = default;
};

// All rows, alphabetical by name.
std::span<const CommandEntry> command_table();

// The built-in aliases, in the order a new parser holds them.
std::span<const CommandAlias> default_command_aliases();

// The row for a typed name: a whole alias, then an exact name, then the one
// name the text is a prefix of. Errors carry `line`:
// "unknown command: NAME", or "ambiguous command: NAME, could be: A, B".
std::expected<const CommandEntry*, CommandParseError> lookup_command_at(std::string_view name,
                                                                        std::size_t line);
std::expected<const CommandEntry*, CommandParseError> lookup_command(std::string_view name);

}  // namespace zenk::core::command_parser

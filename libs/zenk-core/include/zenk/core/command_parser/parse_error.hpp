// CommandParseError: why a command text did not parse, with the 1-based line
// at which the problem was found. Shown to users as the message alone.
//
// Plain value type.
#pragma once

#include <cstddef>
#include <string>

namespace zenk::core::command_parser {

struct CommandParseError {
    std::size_t line = 0;
    std::string message;

    // The display form: the message alone.
    const std::string& to_string() const { return message; }

    friend bool operator==(const CommandParseError&, const CommandParseError&) = default;
};

}  // namespace zenk::core::command_parser

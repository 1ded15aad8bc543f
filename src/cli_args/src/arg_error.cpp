/*
 * Gives error kinds and parse errors their text forms: printing an ArgError goes through the
 * stream operator for its kind, which takes the name from to_string().
 */
#include "zenk/cli_args/arg_error.hpp"

#include <ostream>

namespace zenk::cli_args {

const char* to_string(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::InvalidValue:
            return "InvalidValue";
        case ErrorKind::UnknownArgument:
            return "UnknownArgument";
        case ErrorKind::InvalidSubcommand:
            return "InvalidSubcommand";
        case ErrorKind::ValueValidation:
            return "ValueValidation";
        case ErrorKind::TooManyValues:
            return "TooManyValues";
        case ErrorKind::ArgumentConflict:
            return "ArgumentConflict";
        case ErrorKind::MissingRequiredArgument:
            return "MissingRequiredArgument";
        case ErrorKind::InvalidUtf8:
            return "InvalidUtf8";
        case ErrorKind::DisplayHelp:
            return "DisplayHelp";
        case ErrorKind::DisplayVersion:
            return "DisplayVersion";
    }
    // Reached only by a value outside the listed enumerators; with no default case, compilers can
    // warn when a new kind lacks a name.
    return "?";
}

std::ostream& operator<<(std::ostream& os, ErrorKind kind) { return os << to_string(kind); }

// Adds the "error: " prefix itself, so callers pass the bare message: "bad size" is rendered as
// "error: bad size".
ArgError ArgError::message(ErrorKind kind, std::string_view message) {
    std::string rendered = "error: ";
    rendered += message;
    return ArgError(kind, std::move(rendered));
}

std::ostream& operator<<(std::ostream& os, const ArgError& error) {
    return os << error.kind() << ": " << error.rendered();
}

}  // namespace zenk::cli_args

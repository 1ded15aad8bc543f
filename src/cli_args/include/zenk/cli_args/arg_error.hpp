// ArgError: the one error value of the command-line argument parser.
//
// Every failure of the command-line grammar (an unknown letter, a missing
// value, a group conflict, a value a reader refused, a check of a record)
// and the two display outcomes (a help text, the version) travel back as an
// ArgError: a kind, which the front end branches on, and the text exactly as
// the user sees it, already rendered when the error is made. Nothing here
// prints or exits.
//
// Plain value; safe to copy and share between threads.
#pragma once

#include <iosfwd>
#include <string>

namespace zenk::cli_args {

enum class ErrorKind {
    InvalidValue,       // an option without its value
    UnknownArgument,    // an undeclared letter or a surplus word
    InvalidSubcommand,  // an unrecognised or ambiguous command name
    ValueValidation,    // a value that its reader refused
    TooManyValues,
    ArgumentConflict,  // exclusive arguments, or one given twice
    MissingRequiredArgument,
    InvalidUtf8,
    DisplayHelp,
    DisplayVersion,
};

// "UnknownArgument" and so on (for test output).
const char* to_string(ErrorKind kind);
std::ostream& operator<<(std::ostream& os, ErrorKind kind);

class ArgError {
public:
    // An error whose text is `rendered` exactly (the parser's own errors).
    ArgError(ErrorKind kind, std::string rendered) : kind_(kind), rendered_(std::move(rendered)) {}

    // An error made outside the parser (a record's check, the command-name
    // lookup): rendered as "error: " and the message, with no usage line.
    static ArgError message(ErrorKind kind, std::string_view message);

    ErrorKind kind() const { return kind_; }
    // The whole text as shown, trailing newline included where the parser
    // writes one.
    const std::string& rendered() const { return rendered_; }

    // Help and version texts go to standard output with status 0; every
    // other error to standard error with status 1.
    bool is_display() const { return kind_ == ErrorKind::DisplayHelp || kind_ == ErrorKind::DisplayVersion; }
    int exit_code() const { return is_display() ? 0 : 1; }

    friend bool operator==(const ArgError&, const ArgError&) = default;

private:
    ErrorKind kind_;
    std::string rendered_;
};

std::ostream& operator<<(std::ostream& os, const ArgError& error);

}  // namespace zenk::cli_args

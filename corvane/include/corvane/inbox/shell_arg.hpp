// Quoting one word for a POSIX shell command line that the user copies.
//
// Pure function; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace corvane::inbox {

// The text unchanged when every character is an ASCII letter, digit or one
// of "-./:@_" (an empty text too); otherwise the text in single quotes, each
// single quote inside written as '\''.
std::string shell_arg(std::string_view text);

}  // namespace corvane::inbox

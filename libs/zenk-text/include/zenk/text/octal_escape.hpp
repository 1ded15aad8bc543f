// Octal escapes: a byte written as a backslash and three octal digits.
//
// Every text that shows raw bytes in a line-based form (control-mode output,
// session names, visible control characters, captured pane text) writes the
// bytes it cannot show this way, "\033" for ESC and "\377" for 0xFF.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace zenk::text {

// Appends "\ooo" for `byte`.
void append_octal_escape(std::string& out, unsigned char byte);

// `bytes` with printable ASCII (0x20..0x7E) other than the backslash copied
// and every other byte octal-escaped; the result is printable ASCII and never
// holds a line feed.
std::string octal_escape_unprintable(std::string_view bytes);

}  // namespace zenk::text

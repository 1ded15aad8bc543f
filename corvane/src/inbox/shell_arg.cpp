/*
 * Wraps text in single quotes for a POSIX shell when it holds a character outside a short plain
 * list.
 */
#include "corvane/inbox/shell_arg.hpp"

#include <algorithm>

namespace corvane::inbox {

std::string shell_arg(std::string_view text) {
    auto plain = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '/' || c == ':' || c == '@' || c == '_';
    };
    if (std::all_of(text.begin(), text.end(), plain)) return std::string(text);
    std::string out = "'";
    for (char c : text) {
        // Single quotes allow no escapes inside, so the quoting is closed, an escaped quote added,
        // and the quoting reopened: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    out += '\'';
    return out;
}

}  // namespace corvane::inbox

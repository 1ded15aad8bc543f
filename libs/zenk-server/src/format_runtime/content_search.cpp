/*
 * Prepares the pattern once, as a compiled RE2 expression or a plain needle, then tests the text
 * line by line and stops at the first hit.
 */
#include "format_runtime/content_search.hpp"

#include <optional>
#include <re2/re2.h>
#include <string>

#include "zenk/text/lowercase.hpp"

namespace zenk::server::format_runtime {

std::uint64_t first_line_holding(std::string_view text, std::string_view pattern, bool regex, bool ignore_case) {
    if (pattern.empty()) return 0;
    std::optional<RE2> expression;
    std::string needle;
    if (regex) {
        RE2::Options options;
        options.set_case_sensitive(!ignore_case);
        // A bad pattern is an ordinary input answered with 0, so RE2 is kept from logging it.
        options.set_log_errors(false);
        expression.emplace(pattern, options);
        if (!expression->ok()) return 0;
    } else {
        needle = ignore_case ? zenk::text::to_lower(pattern) : std::string(pattern);
    }
    std::uint64_t number = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // "a\n\nb\n" counts as three lines: the empty one in the middle has a number, but the
        // final newline starts no fourth.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++number;
        const bool holds = expression ? RE2::PartialMatch(line, *expression)
                                      : (ignore_case ? zenk::text::to_lower(line) : std::string(line)).find(needle) !=
                                            std::string::npos;
        if (holds) return number;
    }
    return 0;
}

}  // namespace zenk::server::format_runtime

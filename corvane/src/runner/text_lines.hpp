// Line and white-space helpers shared by the screen-text functions of the
// runners. Internal to corvane's runner sources.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zenk/text/lowercase.hpp"

namespace corvane::inbox::detail {

// Split at line feeds; a carriage return before a line feed goes with it; a
// last line without a line feed counts; nothing follows a final line feed.
inline std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

using zenk::text::ascii_lower;

inline bool contains(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}

inline std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out.append(separator);
        out.append(parts[i]);
    }
    return out;
}

// The largest k <= max such that both cut points fall on character
// boundaries and the last k bytes of `a` equal the first k bytes of `b`; 0
// when none.
std::size_t longest_overlap(std::string_view a, std::string_view b);

}  // namespace corvane::inbox::detail

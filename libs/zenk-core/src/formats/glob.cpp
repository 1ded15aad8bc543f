// The glob match of the format language's `m` comparison.
#include "zenk/core/formats/glob.hpp"

#include <cstdint>
#include <optional>

#include "formats/neighbours.hpp"
#include "zenk/core/formats/transforms.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::core::formats {

namespace {

// Matches the set that opens at `pattern[open]` against `c`: the index just after the set
// when it matches, nothing when it does not match or never closes.
std::optional<std::size_t> match_set(std::u32string_view pattern, std::size_t open, char32_t c, std::uint64_t& steps) {
    std::size_t first = open + 1;
    bool negated = first < pattern.size() && (pattern[first] == U'!' || pattern[first] == U'^');
    if (negated) ++first;
    std::size_t close = first;
    while (close < pattern.size() && pattern[close] != U']') ++close;
    steps += close - open;
    if (close == pattern.size()) return std::nullopt;

    bool found = false;
    for (std::size_t i = first; i < close; ++i) {
        if (i + 2 < close && pattern[i + 1] == U'-') {
            found = found || (pattern[i] <= c && c <= pattern[i + 2]);
            i += 2;
        } else {
            found = found || pattern[i] == c;
        }
    }
    if (found == negated) return std::nullopt;
    return close + 1;
}

}  // namespace

bool glob_match(std::string_view pattern_text, std::string_view text_text) {
    const std::u32string pattern = zenk::text::to_scalars(pattern_text);
    const std::u32string text = zenk::text::to_scalars(text_text);
    std::size_t p = 0;
    std::size_t t = 0;
    std::optional<std::size_t> star;  // pattern index of the most recent `*`
    std::size_t star_text = 0;        // text index that `*` has absorbed up to
    std::uint64_t steps = 0;
    while (t < text.size()) {
        // Retrying after every `*` costs up to pattern length times text length;
        // texts built by a template can make that minutes of work.
        if (++steps > kMaxGlobSteps) return false;
        if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == text[t])) {
            ++p;
            ++t;
            continue;
        }
        if (p < pattern.size() && pattern[p] == U'*') {
            star = p;
            star_text = t;
            ++p;
            continue;
        }
        if (p < pattern.size() && pattern[p] == U'[') {
            if (auto next = match_set(pattern, p, text[t], steps)) {
                p = *next;
                ++t;
                continue;
            }
        }
        if (!star) return false;
        p = *star + 1;
        t = ++star_text;
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    return p == pattern.size();
}

bool format_fnmatch(std::string_view pattern, std::string_view text, const std::vector<std::string>& arguments) {
    // `r` makes the pattern a regular expression: the default bindings ask
    // #{m/r:(copy|view)-mode,#{pane_mode}}, which as a glob never matches.
    if (!arguments.empty() && arguments[0].find('r') != std::string::npos) {
        return regex_search(pattern, text, arguments[0].find('i') != std::string::npos);
    }
    if (!arguments.empty() && arguments[0].find('i') != std::string::npos) {
        return glob_match(detail::lower_case(pattern), detail::lower_case(text));
    }
    return glob_match(pattern, text);
}

}  // namespace zenk::core::formats

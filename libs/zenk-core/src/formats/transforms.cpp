// Quoting, truncation, escape removal and substitution for format modifiers.
#include "zenk/core/formats/transforms.hpp"

#include <re2/re2.h>

#include <optional>
#include <string_view>

#include "formats/text_chars.hpp"

namespace zenk::core::formats {

namespace {

// Text transforms behind the format modifiers; each builds a new string or answers a match and
// keeps no state between calls. The truncations step through the text by whole UTF-8 characters,
// while the quoting functions work on single bytes. apply_substitution drives the helpers above
// it: append_replacement fills in the groups of an RE2 match through append_group, and
// replace_literally takes over when the pattern does not compile.
constexpr std::string_view kShellSpecial = "|&;<>()$`\\\"'*?[# =%";

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Appends the capture group named or numbered `ref` (nothing when there is none).
void append_group(std::string& out, std::string_view ref, const RE2& re, const std::vector<re2::StringPiece>& groups) {
    int index = -1;
    bool numeric = !ref.empty() && ref.find_first_not_of("0123456789") == std::string_view::npos;
    if (numeric) {
        // Nine digits always fit an int; a longer number would make stoi throw, so it counts as no
        // group.
        index = ref.size() <= 9 ? std::stoi(std::string(ref)) : -1;
    } else {
        const auto& names = re.NamedCapturingGroups();
        if (auto it = names.find(std::string(ref)); it != names.end()) index = it->second;
    }
    // RE2 gives a null data pointer for a group that took no part in the match, and such a group
    // inserts nothing.
    if (index >= 0 && static_cast<std::size_t>(index) < groups.size() && groups[index].data()) {
        out.append(groups[index].data(), groups[index].size());
    }
}

// The replacement with its group references filled in. `$` followed by a name or number
// (letters, digits and `_`, as many as follow) or by one in braces inserts that group; `$$`
// inserts `$`; any other `$` is written as it is.
void append_replacement(std::string& out, std::string_view replacement, const RE2& re,
                        const std::vector<re2::StringPiece>& groups) {
    for (std::size_t i = 0; i < replacement.size();) {
        char c = replacement[i];
        if (c != '$' || i + 1 == replacement.size()) {
            out += c;
            ++i;
            continue;
        }
        char next = replacement[i + 1];
        if (next == '$') {
            out += '$';
            i += 2;
        } else if (next == '{') {
            auto close = replacement.find('}', i + 2);
            if (close == std::string_view::npos) {
                // Without a closing brace the `$` stands for itself, and the loop then copies the
                // `{` and what follows as plain text.
                out += '$';
                ++i;
                continue;
            }
            append_group(out, replacement.substr(i + 2, close - i - 2), re, groups);
            i = close + 1;
        } else if (is_name_char(next)) {
            // Takes as many name characters as follow, so `$1x` asks for a group called "1x";
            // `${1}x` is the way to put an x after group 1.
            std::size_t end = i + 1;
            while (end < replacement.size() && is_name_char(replacement[end])) ++end;
            append_group(out, replacement.substr(i + 1, end - i - 1), re, groups);
            i = end;
        } else {
            out += '$';
            ++i;
        }
    }
}

// The replacement goes in as it stands, `$` included: "(" replaced by "-" turns "a(b(c" into
// "a-b-c". The pattern must not be empty, or it would be found at the same place again and again;
// an empty pattern does compile in RE2 and so does not come here.
std::string replace_literally(std::string_view value, std::string_view pattern, std::string_view replacement,
                              std::size_t limit) {
    std::string out;
    std::size_t pos = 0;
    for (auto found = value.find(pattern); found != std::string_view::npos; found = value.find(pattern, pos)) {
        out.append(value.substr(pos, found - pos));
        out.append(replacement);
        pos = found + pattern.size();
        // Stops the growth early. The result is then longer than the limit and lacks the rest of
        // the value.
        if (out.size() > limit) return out;
    }
    out.append(value.substr(pos));
    return out;
}

}  // namespace

std::string shell_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        // The listed characters are ASCII, and the bytes of longer UTF-8 characters are all above
        // that range, so a backslash never lands inside a character.
        if (kShellSpecial.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

std::string style_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 4);
    for (char c : text) {
        out += c;
        // Doubling makes "#[x]" into "##[x]", and format_unescape turns "##" outside a nested item
        // back into "#".
        if (c == '#') out += '#';
    }
    return out;
}

std::string truncate_left(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) pos += detail::char_length(text, pos);
    return std::string(text.substr(0, pos));
}

std::string truncate_right(std::string_view text, std::size_t count) {
    std::size_t total = detail::char_count(text);
    // Returning here also keeps the subtraction below from wrapping.
    if (total <= count) return std::string(text);
    std::size_t pos = 0;
    for (std::size_t n = 0; n < total - count; ++n) pos += detail::char_length(text, pos);
    return std::string(text.substr(pos));
}

std::string format_unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    int depth = 0;
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == '#' && i + 1 < text.size()) {
            char next = text[i + 1];
            if (next == '{') ++depth;
            // Escapes are resolved outside nested items only, so that a later expansion still
            // finds them inside: "a#,b#{x#,y}" becomes "a,b#{x#,y}".
            if (depth == 0 && std::string_view("#,:}{").find(next) != std::string_view::npos) {
                out += next;
                i += 2;
                continue;
            }
            out += '#';
            ++i;
            continue;
        }
        if (c == '}') --depth;
        out += c;
        ++i;
    }
    return out;
}

bool regex_search(std::string_view pattern, std::string_view text, bool ignore_case) {
    RE2::Options options;
    options.set_log_errors(false);
    options.set_case_sensitive(!ignore_case);
    const RE2 re(re2::StringPiece(pattern.data(), pattern.size()), options);
    // A pattern that does not compile matches nothing, and a match may lie anywhere in the text.
    return re.ok() && RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re);
}

std::string apply_substitution(std::string_view value, const std::vector<std::string>& arguments, std::size_t limit) {
    if (arguments.size() < 2) return std::string(value);
    const std::string& pattern = arguments[0];
    const std::string& replacement = arguments[1];

    RE2::Options options;
    options.set_log_errors(false);
    options.set_case_sensitive(!(arguments.size() > 2 && arguments[2].find('i') != std::string::npos));
    RE2 re(pattern, options);
    if (!re.ok()) return replace_literally(value, pattern, replacement, limit);

    const re2::StringPiece input(value.data(), value.size());
    std::vector<re2::StringPiece> groups(static_cast<std::size_t>(re.NumberOfCapturingGroups()) + 1);
    std::string out;
    std::size_t copied = 0;  // end of the text already copied or replaced
    std::size_t search = 0;  // where the next match may start
    std::optional<std::size_t> last_end;
    // The end position is included so that a pattern such as `$`, or an empty value, can still
    // match there.
    while (search <= value.size()) {
        // Passing the whole value with a start position, not a cut-off rest, keeps `^` and `\b`
        // aware of the text before it.
        if (!re.Match(input, search, value.size(), RE2::UNANCHORED, groups.data(), static_cast<int>(groups.size()))) {
            break;
        }
        std::size_t start = static_cast<std::size_t>(groups[0].data() - value.data());
        std::size_t end = start + groups[0].size();
        // Replacing `b*` by "-" in "abc" gives "-a-c-": the empty match right after the "b" is
        // skipped here, while those at the start and the end count.
        if (start == end && last_end == end) {
            // An empty match right where the previous match ended is not a new match: move on
            // by one character.
            if (search >= value.size()) break;
            search += detail::char_length(value, search);
            continue;
        }
        out.append(value.substr(copied, start - copied));
        append_replacement(out, replacement, re, groups);
        if (out.size() > limit) return out;
        copied = end;
        last_end = end;
        if (start == end) {
            if (end >= value.size()) break;
            // Searching again from the same place would find the same empty match for ever. The
            // character stepped over is not lost, as it is copied with the text before the next
            // match or at the end.
            search = end + detail::char_length(value, end);
        } else {
            search = end;
        }
    }
    out.append(value.substr(copied));
    return out;
}

}  // namespace zenk::core::formats

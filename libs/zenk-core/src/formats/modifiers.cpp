// Parsing the modifier list that may open an expansion body.
#include "zenk/core/formats/modifiers.hpp"

#include <array>

#include "zenk/core/formats/expand.hpp"

namespace zenk::core::formats {

namespace {

constexpr std::string_view kNoArgumentLetters = "labcdnwETSWPL!<>";
constexpr std::string_view kArgumentLetters = "=CLNPRSWempqst";
constexpr std::array<std::string_view, 7> kOperators = {"||", "&&", "!!", "!=", "==", "<=", ">="};

bool is_end(char c) { return c == ':' || c == ';'; }

// ASCII punctuation other than `-`, `:` and `;`: such a character after an argument letter
// is the separator of its arguments.
bool is_separator(char c) {
    auto u = static_cast<unsigned char>(c);
    return ((u >= 33 && u <= 47) || (u >= 60 && u <= 64) || (u >= 91 && u <= 96) || (u >= 123 && u <= 126)) && c != '-';
}

// The index of the first of `stops` at nesting depth 0 from `from`, passing over escape
// pairs and counting nested items (the same scan as format_skip); or nothing.
std::optional<std::size_t> find_stop(std::string_view body, std::size_t from, std::string_view stops) {
    if (from > body.size()) return std::nullopt;
    auto found = format_skip(body.substr(from), stops);
    if (!found) return std::nullopt;
    return from + *found;
}

struct ReadModifier {
    FormatModifier modifier;
    std::size_t next;  // position after the modifier
};

// Reads one modifier at `pos`, or nothing when none can be read there.
std::optional<ReadModifier> read_modifier(FormatExpandState& state, std::string_view body, std::size_t pos,
                                          const FormatVariables& variables) {
    const char letter = body[pos];
    const bool followed_by_end = pos + 1 < body.size() && is_end(body[pos + 1]);
    if (followed_by_end && kNoArgumentLetters.find(letter) != std::string_view::npos) {
        return ReadModifier{{std::string(1, letter), {}}, pos + 1};
    }
    if (pos + 2 < body.size() && is_end(body[pos + 2])) {
        for (std::string_view op : kOperators) {
            if (body.substr(pos, 2) == op) return ReadModifier{{std::string(op), {}}, pos + 2};
        }
    }
    if (kArgumentLetters.find(letter) == std::string_view::npos || pos + 1 >= body.size()) {
        return std::nullopt;
    }

    FormatModifier modifier{std::string(1, letter), {}};
    const char lead = body[pos + 1];
    if (is_end(lead)) return ReadModifier{std::move(modifier), pos + 1};

    if (!is_separator(lead)) {
        auto end = find_stop(body, pos + 1, ":;");
        if (!end) return std::nullopt;
        modifier.arguments.push_back(format_expand1(state, body.substr(pos + 1, *end - pos - 1), variables));
        return ReadModifier{std::move(modifier), *end};
    }

    const char separator = body[pos + 1];
    std::size_t start = pos + 2;
    if (start < body.size() && is_end(body[start])) return ReadModifier{std::move(modifier), start};
    const char stops[] = {separator, ':', ';', '\0'};
    for (;;) {
        auto end = find_stop(body, start, stops);
        if (!end) {
            // No `:` or `;` ends the arguments: keep what was read and stop at the last separator.
            return ReadModifier{std::move(modifier), start - 1};
        }
        modifier.arguments.push_back(format_expand1(state, body.substr(start, *end - start), variables));
        if (body[*end] != separator) return ReadModifier{std::move(modifier), *end};
        if (*end + 1 < body.size() && is_end(body[*end + 1])) {
            return ReadModifier{std::move(modifier), *end + 1};
        }
        start = *end + 1;
    }
}

}  // namespace

ParsedModifiers parse_modifiers(FormatExpandState& state, std::string_view body, const FormatVariables& variables) {
    std::vector<FormatModifier> modifiers;
    std::size_t pos = 0;
    while (pos < body.size()) {
        if (body[pos] == ':') break;
        if (body[pos] == ';') {
            ++pos;
            if (pos == body.size()) break;
        }
        auto read = read_modifier(state, body, pos, variables);
        if (!read) break;
        modifiers.push_back(std::move(read->modifier));
        pos = read->next;
    }
    if (pos < body.size() && body[pos] == ':') {
        return ParsedModifiers{std::move(modifiers), body.substr(pos + 1)};
    }
    return ParsedModifiers{{}, body};
}

}  // namespace zenk::core::formats

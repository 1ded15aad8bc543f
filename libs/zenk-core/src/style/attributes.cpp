/*
 * Converts between lists of attribute names and a bit mask. Parsing cuts the text at separators,
 * looks up each name without regard to case and ORs the bits together; one unknown or empty name
 * rejects the whole text. Printing walks a second table, whose order fixes the order of the
 * output.
 */
#include "zenk/core/style/attributes.hpp"

#include <array>

#include "style/decimal.hpp"

namespace zenk::core {
namespace {

struct AttributeName {
    std::string_view name;
    Attributes bit;
};

// "bold" and "bright" share a bit, and the printing table knows it as "bright". "noattr" is
// missing here, so parse_attributes rejects it; the style parser handles that word itself.
constexpr std::array<AttributeName, 15> parse_names = {{
    {"bright", attr::bright},
    {"bold", attr::bright},
    {"dim", attr::dim},
    {"underscore", attr::underscore},
    {"blink", attr::blink},
    {"reverse", attr::reverse},
    {"hidden", attr::hidden},
    {"italics", attr::italics},
    {"acs", attr::acs},
    {"strikethrough", attr::strikethrough},
    {"double-underscore", attr::double_underscore},
    {"curly-underscore", attr::curly_underscore},
    {"dotted-underscore", attr::dotted_underscore},
    {"dashed-underscore", attr::dashed_underscore},
    {"overline", attr::overline},
}};

// Printing order: "acs" comes first.
constexpr std::array<AttributeName, 15> print_names = {{
    {"acs", attr::acs},
    {"bright", attr::bright},
    {"dim", attr::dim},
    {"underscore", attr::underscore},
    {"blink", attr::blink},
    {"reverse", attr::reverse},
    {"hidden", attr::hidden},
    {"italics", attr::italics},
    {"strikethrough", attr::strikethrough},
    {"double-underscore", attr::double_underscore},
    {"curly-underscore", attr::curly_underscore},
    {"dotted-underscore", attr::dotted_underscore},
    {"dashed-underscore", attr::dashed_underscore},
    {"overline", attr::overline},
    {"noattr", attr::noattr},
}};

std::optional<Attributes> parse_name(std::string_view name) {
    // The shortest names, such as "dim", have 3 characters and the longest, such as
    // "double-underscore", have 17. A longer or shorter new name needs these bounds changed.
    if (name.size() < 3 || name.size() > 17) return std::nullopt;
    for (const auto& entry : parse_names) {
        if (detail::equals_ci(name, entry.name)) return entry.bit;
    }
    return std::nullopt;
}

bool is_separator(char c) { return c == ' ' || c == ',' || c == '|'; }

}  // namespace

std::optional<Attributes> parse_attributes(std::string_view text) {
    // These words count only as the whole text; "bold,none" fails because "none" is not in the
    // table.
    if (detail::equals_ci(text, "none") || detail::equals_ci(text, "default")) return Attributes{0};
    if (text.empty()) return std::nullopt;
    Attributes result = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t end = start;
        while (end < text.size() && !is_separator(text[end])) ++end;
        const auto bit = parse_name(text.substr(start, end - start));
        if (!bit) return std::nullopt;  // also catches empty names
        result |= *bit;
        if (end == text.size()) return result;
        start = end + 1;  // a separator at the very end leaves an empty name
    }
}

std::string attributes_to_string(Attributes attributes) {
    // An empty mask needs a word of its own, and parse_attributes reads "none" back as 0.
    if (attributes == 0) return "none";
    std::string out;
    for (const auto& entry : print_names) {
        if (attributes & entry.bit) {
            if (!out.empty()) out += ',';
            out += entry.name;
        }
    }
    return out;
}

}  // namespace zenk::core

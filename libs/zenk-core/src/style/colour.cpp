/*
 * Converts colours between text and a single integer. Named colours are small plain values, while
 * palette and RGB colours carry a flag bit beside their number. Parsing trims the text and tries
 * the hex form, a prefixed number, bare digits and then the name table; the error holds the text
 * as given, before trimming.
 */
#include "zenk/core/style/colour.hpp"

#include <array>

#include "style/decimal.hpp"
#include "zenk/text/whitespace.hpp"

namespace zenk::core {
namespace {

// The position is the colour value, and also the offset from 90 for the bright colours.
constexpr std::array<std::string_view, 8> basic_names = {"black", "red",     "green", "yellow",
                                                         "blue",  "magenta", "cyan",  "white"};

struct NamedColour {
    std::string_view name;
    Colour value;
};

constexpr std::array<NamedColour, 19> named_colours = {{
    {"black", 0},        {"red", 1},          {"green", 2},        {"yellow", 3},
    {"blue", 4},         {"magenta", 5},      {"cyan", 6},         {"white", 7},
    {"default", 8},      {"terminal", 9},     {"brightblack", 90}, {"brightred", 91},
    {"brightgreen", 92}, {"brightyellow", 93}, {"brightblue", 94}, {"brightmagenta", 95},
    {"brightcyan", 96},  {"brightwhite", 97}, {"none", -1},
}};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Expects text without surrounding white space. Numbers mean palette entries, not the plain values
// of the name table: "5" and "colour5" both give palette entry 5, while "magenta" gives plain 5.
std::optional<Colour> parse_trimmed(std::string_view s) {
    if (s.empty()) return std::nullopt;
    if (s.front() == '#') {
        if (s.size() != 7) return std::nullopt;
        Colour value = 0;
        for (std::size_t i = 1; i < 7; ++i) {
            const int d = hex_digit(s[i]);
            if (d < 0) return std::nullopt;
            // Each digit shifts the earlier ones up by four bits, so "#ff8000" ends as 0xff8000.
            value = (value << 4) | d;
        }
        return colour::rgb_flag | value;
    }
    std::optional<std::string_view> number;
    if (detail::starts_with_ci(s, "colour") && s.size() > 6) {
        number = s.substr(6);
    } else if (detail::starts_with_ci(s, "color")) {
        number = s.substr(5);
    }
    if (number) {
        const auto n = detail::parse_unsigned<std::uint32_t>(*number);
        if (!n || *n >= 256) return std::nullopt;
        return colour::palette_flag | static_cast<Colour>(*n);
    }
    bool all_digits = true;
    // Requiring digits throughout means a bare "+5" is not read as a number and goes on to the
    // name table, where it fails.
    for (char c : s) all_digits = all_digits && c >= '0' && c <= '9';
    if (all_digits) {
        const auto n = detail::parse_unsigned<std::uint32_t>(s);
        if (!n || *n >= 256) return std::nullopt;
        return colour::palette_flag | static_cast<Colour>(*n);
    }
    for (const auto& named : named_colours) {
        if (detail::equals_ci(s, named.name)) return named.value;
    }
    return std::nullopt;
}

}  // namespace

std::expected<Colour, ColourParseError> parse_colour(std::string_view text) {
    if (auto value = parse_trimmed(::zenk::text::trim(text))) return *value;
    return std::unexpected(ColourParseError{std::string(text)});
}

std::string colour_to_string(Colour c) {
    if (c == colour::none) return "none";
    // Negative values other than none are caught here, before the flag tests, because their high
    // bits could look like flags.
    if (c < 0) return "default";
    if (c & colour::rgb_flag) {
        static constexpr char digits[] = "0123456789abcdef";
        std::string out = "#";
        // Shifts of 20 down to 0 give six digits, highest first, with leading zeros kept.
        for (int shift = 20; shift >= 0; shift -= 4) out += digits[(c >> shift) & 0xF];
        return out;
    }
    if (c & colour::palette_flag) return "colour" + std::to_string(c & 0xFF);
    if (c >= 0 && c <= 7) return std::string(basic_names[c]);
    if (c == 8) return "default";
    if (c == 9) return "terminal";
    // For example, 93 gives position 3 and so "brightyellow".
    if (c >= 90 && c <= 97) return "bright" + std::string(basic_names[c - 90]);
    if (c <= 255) return "colour" + std::to_string(c);
    return "default";
}

}  // namespace zenk::core

/*
 * Decides how many terminal cells a character takes. Three layers are tried in order: the
 * overrides, fixed rules for controls and Hangul jamo, and the generated table. Overrides begin
 * with the built-in emoji list and grow with entries parsed from option values, where a later
 * entry beats an earlier one. A config is filled while it is being built, and the width lookup
 * then only reads it.
 */
#include "zenk/core/utf8/utf8_config.hpp"

#include <algorithm>
#include <array>

#include "utf8/width_table.hpp"
#include "zenk/text/number.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::core {
namespace {

// Emoji that many terminals draw two cells wide although the character table
// says one (or the other way round for the regional indicators, which pair up
// into one flag cell).
constexpr std::array<WidthOverride, 44> builtin = {{
    {0x261D, 0x261D, 2},   {0x26F9, 0x26F9, 2},   {0x270A, 0x270D, 2},   {0x1F1E6, 0x1F1FF, 1},
    {0x1F385, 0x1F385, 2}, {0x1F3C2, 0x1F3C4, 2}, {0x1F3C7, 0x1F3C7, 2}, {0x1F3CA, 0x1F3CC, 2},
    {0x1F3FB, 0x1F3FF, 2}, {0x1F442, 0x1F443, 2}, {0x1F446, 0x1F450, 2}, {0x1F466, 0x1F469, 2},
    {0x1F46B, 0x1F46E, 2}, {0x1F470, 0x1F478, 2}, {0x1F47C, 0x1F47C, 2}, {0x1F481, 0x1F483, 2},
    {0x1F485, 0x1F487, 2}, {0x1F48F, 0x1F48F, 2}, {0x1F491, 0x1F491, 2}, {0x1F4AA, 0x1F4AA, 2},
    {0x1F574, 0x1F575, 2}, {0x1F57A, 0x1F57A, 2}, {0x1F590, 0x1F590, 2}, {0x1F595, 0x1F596, 2},
    {0x1F645, 0x1F647, 2}, {0x1F64B, 0x1F64F, 2}, {0x1F6A3, 0x1F6A3, 2}, {0x1F6B4, 0x1F6B6, 2},
    {0x1F6C0, 0x1F6C0, 2}, {0x1F6CC, 0x1F6CC, 2}, {0x1F90C, 0x1F90C, 2}, {0x1F90F, 0x1F90F, 2},
    {0x1F918, 0x1F91F, 2}, {0x1F926, 0x1F926, 2}, {0x1F930, 0x1F939, 2}, {0x1F93D, 0x1F93E, 2},
    {0x1F977, 0x1F977, 2}, {0x1F9B5, 0x1F9B6, 2}, {0x1F9B8, 0x1F9B9, 2}, {0x1F9BB, 0x1F9BB, 2},
    {0x1F9CD, 0x1F9CF, 2}, {0x1F9D1, 0x1F9DD, 2}, {0x1FAC3, 0x1FAC5, 2}, {0x1FAF0, 0x1FAF8, 2},
}};

// Needs "U+" and at least one hex digit of either case, so "U+1f600" gives 0x1F600 and a bare "U+"
// gives nullopt.
std::optional<char32_t> parse_codepoint(std::string_view s) {
    if (s.size() < 3 || s[0] != 'U' || s[1] != '+') return std::nullopt;
    s.remove_prefix(2);
    std::uint64_t value = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * 16 + static_cast<std::uint64_t>(d);
        // Checking after each digit keeps the value within 32 bits before the next multiplication,
        // so the 64-bit sum cannot wrap however long the input is.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<char32_t>(value);
}

// Reads "U+X" or "U+X-U+Y" with both ends included; the second end needs its own "U+".
std::optional<std::pair<char32_t, char32_t>> parse_codepoint_range(std::string_view s) {
    const auto dash = s.find('-');
    // Without a dash, npos as the length takes the whole string.
    const auto first = parse_codepoint(s.substr(0, dash));
    if (!first) return std::nullopt;
    char32_t last = *first;
    if (dash != std::string_view::npos) {
        const auto second = parse_codepoint(s.substr(dash + 1));
        if (!second) return std::nullopt;
        last = *second;
    }
    // Code point zero and reversed ranges such as "U+5-U+3" are refused.
    if (*first < 1 || *first > last) return std::nullopt;
    return std::pair{*first, last};
}

}  // namespace

// The built-in entries go in first, so that configured ones added later take precedence in
// width().
Utf8Config::Utf8Config() {
    overrides_.reserve(builtin.size());
    for (const auto& entry : builtin) add_override(entry);
}

// Built on the first call and then shared; C++ makes the initialisation of a local static
// thread-safe.
const Utf8Config& Utf8Config::defaults() {
    static const Utf8Config config;
    return config;
}

std::span<const WidthOverride> Utf8Config::builtin_overrides() { return builtin; }

void Utf8Config::add_override(WidthOverride entry) {
    overrides_.push_back(entry);
    // These bounds enclose all the entries, which lets width() skip the search for a character
    // outside them. Adding to overrides_ without updating them would hide the new entry.
    overrides_min_ = std::min(overrides_min_, entry.first);
    overrides_max_ = std::max(overrides_max_, entry.last);
}

std::optional<WidthOverride> Utf8Config::parse_override(std::string_view element) {
    // Splitting at the last '=' lets that character be a target itself: "==2" gives '=' a width of
    // 2.
    const auto eq = element.rfind('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const auto width = text::parse_int<std::uint8_t>(element.substr(eq + 1));
    if (!width || *width > 2) return std::nullopt;
    const auto target = element.substr(0, eq);
    // The range form goes first, and text that does not fit it may still be a literal character:
    // "U=2" is too short for a code point and sets the letter U.
    if (const auto range = parse_codepoint_range(target)) {
        return WidthOverride{range->first, range->second, *width};
    }
    // The literal must be exactly one character, so "ab=1" is refused.
    if (const auto cp = [&]() -> std::optional<char32_t> {
            if (target.empty()) return std::nullopt;
            std::size_t pos = 0;
            const char32_t c = text::decode_next_lossy(target, pos);
            if (pos != target.size()) return std::nullopt;
            return c;
        }()) {
        return WidthOverride{*cp, *cp, *width};
    }
    return std::nullopt;
}

Utf8Config Utf8Config::from_values(std::optional<std::string_view> variation_selector_always_wide,
                                   std::span<const std::string> codepoint_widths) {
    Utf8Config config;
    // An absent value means on. A value that is present counts as on only when it is "on" or "1";
    // other text turns it off.
    config.variation_selector_always_wide_ = !variation_selector_always_wide ||
                                             *variation_selector_always_wide == "on" ||
                                             *variation_selector_always_wide == "1";
    for (const auto& element : codepoint_widths) {
        // A malformed element is skipped and the others still apply.
        if (const auto entry = parse_override(element)) config.add_override(*entry);
    }
    return config;
}

Utf8Config Utf8Config::from_options(const GlobalOptionReader& options) {
    const auto flag = options.resolve(variation_selector_option);
    const auto widths = options.resolve_array_values(codepoint_widths_option);
    return from_values(flag ? std::optional<std::string_view>(*flag) : std::nullopt, widths);
}

std::uint8_t Utf8Config::width(char32_t cp) const {
    if (cp >= overrides_min_ && cp <= overrides_max_) {
        // Searched from newest to oldest: if U+1F44D is configured as 1, that entry is met before
        // the built-in range that says 2.
        for (auto it = overrides_.rbegin(); it != overrides_.rend(); ++it) {
            if (cp >= it->first && cp <= it->last) return it->width;
        }
    }
    if (cp < 0x7F) return 1;  // controls below 0x20 count one cell too
    if (cp == 0x7F) return 1;
    // What remains below 0xA0 here is 0x80 to 0x9F, the C1 controls, which take no cell.
    if (cp <= 0x9F) return 0;
    // Vowel and trailing jamo count two on their own as well. When combine_char joins them to a
    // leading jamo the cell keeps its first width, so the syllable stays at two.
    if ((cp >= 0x1100 && cp <= 0x11FF) || (cp >= 0xA960 && cp <= 0xA97C) ||
        (cp >= 0xD7B0 && cp <= 0xD7C6) || (cp >= 0xD7CB && cp <= 0xD7FB)) {
        return 2;
    }
    return detail::table_width(cp);
}

}  // namespace zenk::core

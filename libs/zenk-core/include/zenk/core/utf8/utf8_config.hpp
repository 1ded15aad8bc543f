// Utf8Config: how many cells each character takes, with the adjustments of the
// options "codepoint-widths" and "variation-selector-always-wide".
//
// Widths come from a table generated from the Unicode Character Database
// (tools/gen_width_table.py), after configured overrides, Hangul jamo and
// control characters. Plain value; const use is safe for concurrent use.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zenk/core/utf8/option_reader.hpp"

namespace zenk::core {

struct WidthOverride {
    char32_t first;
    char32_t last;
    std::uint8_t width;  // 0, 1 or 2

    friend bool operator==(const WidthOverride&, const WidthOverride&) = default;
};

class Utf8Config {
public:
    static constexpr std::string_view codepoint_widths_option = "codepoint-widths";
    static constexpr std::string_view variation_selector_option = "variation-selector-always-wide";

    // The default: the 44 built-in overrides and the variation-selector flag on.
    Utf8Config();

    // A shared default config, for callers that measure text without options
    // (saves building the override list on every call).
    static const Utf8Config& defaults();

    // Built from the global option values (see from_values).
    static Utf8Config from_options(const GlobalOptionReader& options);

    // Built from the value of "variation-selector-always-wide" (none when
    // unset) and the elements of "codepoint-widths"; elements that do not parse
    // are skipped.
    static Utf8Config from_values(std::optional<std::string_view> variation_selector_always_wide,
                                  std::span<const std::string> codepoint_widths);

    // One "codepoint-widths" element ("U+1F600=2", "U+1F600-U+1F64F=1", "é=2").
    static std::optional<WidthOverride> parse_override(std::string_view element);

    static std::span<const WidthOverride> builtin_overrides();

    // The cell width of one character: 0, 1, 2, or 3 for U+17D8.
    std::uint8_t width(char32_t cp) const;

    const std::vector<WidthOverride>& overrides() const { return overrides_; }
    // Later overrides win over earlier ones.
    void add_override(WidthOverride entry);

    bool variation_selector_always_wide() const { return variation_selector_always_wide_; }
    void set_variation_selector_always_wide(bool on) { variation_selector_always_wide_ = on; }

    friend bool operator==(const Utf8Config& a, const Utf8Config& b) {
        return a.overrides_ == b.overrides_ &&
               a.variation_selector_always_wide_ == b.variation_selector_always_wide_;
    }

private:
    std::vector<WidthOverride> overrides_;
    char32_t overrides_min_ = 0x110000;  // bounds of all override ranges, to skip the search
    char32_t overrides_max_ = 0;
    bool variation_selector_always_wide_ = true;
};

}  // namespace zenk::core

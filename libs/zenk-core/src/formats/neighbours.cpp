// What the format language uses of neighbouring modules.
#include "formats/neighbours.hpp"

#include "zenk/core/style/colour.hpp"
#include "zenk/core/utf8/text_cell.hpp"
#include "zenk/core/utf8/utf8_config.hpp"
#include "zenk/text/lowercase.hpp"
#include "zenk/text/whitespace.hpp"

namespace zenk::core::formats::detail {

// Hands the format language's width, colour, lower-case and trimming needs to the shared modules,
// one call each. display_width builds its default settings once, on the first call, and uses them
// from then on, so no caller can pass other width settings.
std::size_t display_width(std::string_view text) {
    static const Utf8Config default_config;
    return text_width(text, default_config);
}

std::optional<std::int32_t> parse_colour_value(std::string_view text) {
    auto colour = parse_colour(text);
    if (!colour) return std::nullopt;
    return *colour;
}

std::string lower_case(std::string_view text) { return zenk::text::to_lower(text); }

std::string_view trim_white_space(std::string_view text) { return zenk::text::trim(text); }

}  // namespace zenk::core::formats::detail

// What the format language uses of neighbouring modules (internal): display width, colour
// parsing, case folding and white-space trimming. One place, so that the format code does
// not care where each comes from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zenk::core::formats::detail {

// Display width in cells with the default width settings.
std::size_t display_width(std::string_view text);

// A colour name or value ("red", "colour196", "#ff0000", ...) as a colour value.
std::optional<std::int32_t> parse_colour_value(std::string_view text);

// Unicode lower-case mapping.
std::string lower_case(std::string_view text);

// The text without leading and trailing white space.
std::string_view trim_white_space(std::string_view text);

}  // namespace zenk::core::formats::detail

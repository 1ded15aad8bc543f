// Colour: the one colour value carried by cells, the parser's pen, styles and
// colour options, with its text forms.
//
// A colour is a signed 32-bit number: -1 none, 0-7 the basic colours, 8 the
// default colour, 9 the outer terminal's own colour, 90-97 the bright colours,
// 0x01000000 + N entry N of the 256-colour palette, 0x02000000 + 0xRRGGBB a
// direct RGB colour. Pure functions; safe for concurrent use.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zenk::core {

using Colour = std::int32_t;

namespace colour {
inline constexpr Colour none = -1;
inline constexpr Colour black = 0;
inline constexpr Colour red = 1;
inline constexpr Colour green = 2;
inline constexpr Colour yellow = 3;
inline constexpr Colour blue = 4;
inline constexpr Colour magenta = 5;
inline constexpr Colour cyan = 6;
inline constexpr Colour white = 7;
inline constexpr Colour default_colour = 8;
inline constexpr Colour terminal = 9;
inline constexpr Colour bright_black = 90;
inline constexpr Colour palette_flag = 0x01000000;
inline constexpr Colour rgb_flag = 0x02000000;

constexpr Colour palette(std::uint8_t n) { return palette_flag | n; }
constexpr Colour rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return rgb_flag | (Colour{r} << 16) | (Colour{g} << 8) | Colour{b};
}
}  // namespace colour

// A colour text that did not parse; `text` is the input exactly as given.
struct ColourParseError {
    std::string text;
    friend bool operator==(const ColourParseError&, const ColourParseError&) = default;
};

// Parses "red", "brightblue", "colour123", "color7", "123", "#ffaa00",
// "default", "terminal", "none" (letter case and surrounding white space
// ignored).
std::expected<Colour, ColourParseError> parse_colour(std::string_view text);

// The canonical text of a colour ("red", "colour7", "#ffaa00", "none", ...);
// values with no meaning print as "default".
std::string colour_to_string(Colour colour);

}  // namespace zenk::core

// Attributes: the set of cell attributes (bright, dim, underscore, ...) that
// cells, the parser's pen and styles carry, as an unsigned 16-bit set, with
// its text forms. Pure functions; safe for concurrent use.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zenk::core {

using Attributes = std::uint16_t;

namespace attr {
inline constexpr Attributes bright = 0x0001;
inline constexpr Attributes dim = 0x0002;
inline constexpr Attributes underscore = 0x0004;
inline constexpr Attributes blink = 0x0008;
inline constexpr Attributes reverse = 0x0010;
inline constexpr Attributes hidden = 0x0020;
inline constexpr Attributes italics = 0x0040;
inline constexpr Attributes acs = 0x0080;
inline constexpr Attributes strikethrough = 0x0100;
inline constexpr Attributes double_underscore = 0x0200;
inline constexpr Attributes curly_underscore = 0x0400;
inline constexpr Attributes dotted_underscore = 0x0800;
inline constexpr Attributes dashed_underscore = 0x1000;
inline constexpr Attributes overline = 0x2000;
inline constexpr Attributes noattr = 0x4000;
}  // namespace attr

// An attribute and the SGR parameter that turns it on.
struct AttributeSgr {
    Attributes bit;
    std::string_view parameter;
};
// Every attribute an SGR parameter turns on (acs and noattr have none), in
// the order they are written.
inline constexpr std::array<AttributeSgr, 13> kAttributeSgr{{
    {attr::bright, "1"},
    {attr::dim, "2"},
    {attr::italics, "3"},
    {attr::underscore, "4"},
    {attr::blink, "5"},
    {attr::reverse, "7"},
    {attr::hidden, "8"},
    {attr::strikethrough, "9"},
    {attr::double_underscore, "4:2"},
    {attr::curly_underscore, "4:3"},
    {attr::dotted_underscore, "4:4"},
    {attr::dashed_underscore, "4:5"},
    {attr::overline, "53"},
}};

// Parses "none", "default" (both the empty set) or names separated by " ",
// "," or "|" ("bold|dim"); none when the text is not such a list. "noattr" is
// not a name here.
std::optional<Attributes> parse_attributes(std::string_view text);

// "none" for the empty set, else the names joined by "," in a fixed order
// ("acs,bright,dim,...").
std::string attributes_to_string(Attributes attributes);

}  // namespace zenk::core

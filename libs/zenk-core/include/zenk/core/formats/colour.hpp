// Conversion of a colour value to red, green and blue, for the `c` modifier.
//
// Colour values: -1 none, 0-7 basic, 8 default, 9 terminal, 90-97 bright,
// 0x01000000 + index for the 256-colour palette, 0x02000000 + 0xRRGGBB for direct colour.
//
// Thread-safety: pure function.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace zenk::core::formats {

using Rgb = std::array<std::uint8_t, 3>;

// The colour's red, green and blue, or nothing for none, default, terminal and values that
// are not colours.
std::optional<Rgb> colour_to_rgb(std::int32_t colour);

}  // namespace zenk::core::formats

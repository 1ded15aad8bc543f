// Colour values to red, green and blue.
#include "zenk/core/formats/colour.hpp"

namespace zenk::core::formats {

namespace {

constexpr Rgb kSixteen[16] = {
    {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xc0, 0xc0, 0xc0},
    {0x80, 0x80, 0x80}, {0xff, 0x00, 0x00}, {0x00, 0xff, 0x00}, {0xff, 0xff, 0x00},
    {0x00, 0x00, 0xff}, {0xff, 0x00, 0xff}, {0x00, 0xff, 0xff}, {0xff, 0xff, 0xff},
};

constexpr std::uint8_t kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

constexpr std::int32_t kPaletteFlag = 0x01000000;
constexpr std::int32_t kDirectFlag = 0x02000000;

}  // namespace

std::optional<Rgb> colour_to_rgb(std::int32_t colour) {
    // The casts keep the low eight bits of each shift, so the flag falls away: 0x02FF8000 gives
    // red 255, green 128 and blue 0.
    if (colour >= kDirectFlag && colour <= (kDirectFlag | 0xFFFFFF)) {
        return Rgb{static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                   static_cast<std::uint8_t>(colour)};
    }
    if (colour >= kPaletteFlag && colour <= (kPaletteFlag | 0xFF)) {
        int index = colour & 0xFF;
        if (index < 16) return kSixteen[index];
        if (index < 232) {
            int j = index - 16;
            // The offset is read as three base-6 digits. Index 208 gives j = 192, digits 5, 2 and
            // 0, and so the colour 255, 135, 0.
            return Rgb{kCubeLevels[j / 36], kCubeLevels[(j % 36) / 6], kCubeLevels[j % 6]};
        }
        // The ramp runs from 8 at index 232 to 238 at index 255, so it fits in a byte.
        auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
        return Rgb{grey, grey, grey};
    }
    if (colour >= 0 && colour <= 7) return kSixteen[colour];
    // These map to the upper half of the table: 91 picks entry 9.
    if (colour >= 90 && colour <= 97) return kSixteen[colour - 90 + 8];
    return std::nullopt;
}

}  // namespace zenk::core::formats

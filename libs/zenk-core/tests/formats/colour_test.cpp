// Colour values to red, green and blue.
#include "zenk/core/formats/colour.hpp"

#include <gtest/gtest.h>

namespace zenk::core::formats {
namespace {

// Goes through the ways a colour value is encoded: small numbers for basic and bright colours,
// 0x01000000 plus a palette index, and 0x02000000 plus the three bytes of a direct colour. Values
// without a fixed colour give nullopt.
TEST(FormatsColour, ToRgb) {
    struct Case {
        std::int32_t colour;
        std::optional<Rgb> rgb;
        const char* why;
    };
    // Cube example: 67 - 16 = 51 = 1*36 + 2*6 + 3, so the levels 1, 2 and 3 give 95, 135 and 175.
    // Grey example: 255 - 232 = 23, and 8 + 23*10 = 238 = 0xee. A plain 9 means "terminal" and has
    // no rgb, while palette index 9 is red.
    const Case cases[] = {
        {0x01000000 + 196, Rgb{0xff, 0x00, 0x00}, "cube red"},
        {0x01000000 + 232, Rgb{0x08, 0x08, 0x08}, "first grey"},
        {0x01000000 + 255, Rgb{0xee, 0xee, 0xee}, "last grey"},
        {0x01000000 + 16, Rgb{0x00, 0x00, 0x00}, "cube black"},
        {0x01000000 + 21, Rgb{0x00, 0x00, 0xff}, "cube blue"},
        {0x01000000 + 67, Rgb{95, 135, 175}, "cube levels"},
        {0x01000000 + 9, Rgb{0xff, 0x00, 0x00}, "palette below 16 uses the table"},
        {1, Rgb{0x80, 0x00, 0x00}, "basic red"},
        {7, Rgb{0xc0, 0xc0, 0xc0}, "basic white"},
        {91, Rgb{0xff, 0x00, 0x00}, "bright red"},
        {97, Rgb{0xff, 0xff, 0xff}, "bright white"},
        {0x02000000 + 0x123456, Rgb{0x12, 0x34, 0x56}, "direct colour"},
        {8, std::nullopt, "default"},
        {9, std::nullopt, "terminal"},
        {-1, std::nullopt, "none"},
        {50, std::nullopt, "not a colour"},
        {0x03000000, std::nullopt, "not a colour"},
    };
    for (const Case& c : cases) EXPECT_EQ(colour_to_rgb(c.colour), c.rgb) << c.why;
}

}  // namespace
}  // namespace zenk::core::formats

/*
 * Checks that colour text parses to a single number and prints back in one canonical spelling.
 * Named colours keep small values, palette entries carry 0x01000000 and RGB colours 0x02000000, so
 * the number alone tells the printer which form to use.
 */
#include "zenk/core/style/colour.hpp"

#include <gtest/gtest.h>

namespace zenk::core {
namespace {

struct ColourCase {
    const char* text;
    Colour value;
    const char* printed;
};

TEST(StyleColour, ParsesAndPrintsCanonically) {
    // A bare 7 becomes 0x01000007 and prints as colour7, distinct from the small values that names
    // use. Case, leading zeros and a plus sign are lost in printing.
    const ColourCase cases[] = {
        {"red", 1, "red"},
        {"  Red\t", 1, "red"},                        // trimmed, any case
        {"\u3000blue\u00a0", 4, "blue"},              // Unicode white space
        {"brightwhite", 97, "brightwhite"},
        {"default", 8, "default"},
        {"terminal", 9, "terminal"},
        {"none", -1, "none"},
        {"7", 0x01000007, "colour7"},                 // digits are palette entries
        {"colour007", 0x01000007, "colour7"},
        {"Colour7", 0x01000007, "colour7"},
        {"color255", 0x010000FF, "colour255"},
        {"colour+12", 0x0100000C, "colour12"},
        {"#FFaa00", 0x02FFAA00, "#ffaa00"},
        {"#000001", 0x02000001, "#000001"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_colour(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(*parsed, c.value) << c.text;
        EXPECT_EQ(colour_to_string(*parsed), c.printed) << c.text;
    }
}

TEST(StyleColour, RejectsMalformedTextKeepingItWhole) {
    for (const char* text : {"", "  ", "colour256", "color", "colour", "colour-1", "#12345", "#12345g",
                             "#1234567", "brightorange", "256", "colourx", "red blue", "colour 7"}) {
        // The error must return the input untrimmed, so two spaces come back as two spaces.
        const auto parsed = parse_colour(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error().text, text);
    }
}

TEST(StyleColour, PrintsOddValues) {
    // Printing has no failure path: 98, a small value without a name, prints as colour98, while -2
    // and 256 fall back to default.
    const std::pair<Colour, const char*> cases[] = {
        {-2, "default"},        {10, "colour10"}, {89, "colour89"},  {98, "colour98"},
        {255, "colour255"},     {256, "default"}, {92, "brightgreen"},
        {0x03123456, "#123456"},  // RGB flag wins over the palette flag
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(colour_to_string(value), text) << value;
}

}  // namespace
}  // namespace zenk::core

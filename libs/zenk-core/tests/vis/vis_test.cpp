/*
 * Fixes the exact escaped text produced for bytes that should not reach a terminal raw, and the
 * lookup of border styles by name. One encoder is steered by a set of flags, and the paste, buffer
 * sample and hyperlink forms differ in how they treat tabs, newlines and backslashes. The sample
 * form also limits the length of its output.
 */
#include "zenk/core/vis/vis.hpp"

#include <gtest/gtest.h>

#include "zenk/core/vis/box_lines.hpp"

namespace zenk::core {
namespace {

// Holds a tab, a backslash, an escape byte and a two-byte UTF-8 character, so one string shows
// where the forms differ.
const std::string mixed = "a\tb\\c\x1b\xc3\xa9";

TEST(VisEncode, FixedForms) {
    // The paste form leaves a backslash single, while the sample form below doubles it. Both
    // escape a UTF-8 character byte by byte.
    EXPECT_EQ(vis::encode_paste_bytes(mixed), "a\\tb\\c\\033\\303\\251");
    EXPECT_EQ(vis::encode_bytes(mixed, vis::VisFlags::buffer_sample()), "a\\tb\\\\c\\033\\303\\251");
    EXPECT_EQ(vis::encode_bytes("x\ty\nz\x7f\\", vis::VisFlags::hyperlink()), "x\ty\nz\\177\\\\");
    // The explicit length is needed because the text starts with a NUL, which would otherwise end
    // it at once.
    EXPECT_EQ(vis::encode_paste_bytes(std::string("\0\a\b\n\v\f\r\x01", 8)),
              "\\000\\a\\b\\n\\v\\f\\r\\001");
}

TEST(VisEncode, FlagCombinations) {
    // Without c style, octal or all controls, a high byte becomes the character
    // of the same code point and a control byte stays raw.
    EXPECT_EQ(vis::encode_bytes("\xe9\x01", vis::VisFlags{}), "\xc3\xa9\x01");
    // All controls alone selects the octal form and encodes tab and newline.
    vis::VisFlags controls;
    controls.all_controls = true;
    EXPECT_EQ(vis::encode_bytes("\t\n\xff", controls), "\\011\\012\\377");
    vis::VisFlags octal;
    octal.octal = true;
    // Octal alone leaves the tab raw; only all_controls extends the escaping to tab and newline.
    EXPECT_EQ(vis::encode_bytes("\t\a", octal), "\t\\007");
}

TEST(VisEncode, BufferSample) {
    const std::string ascii(300, 'x');
    EXPECT_EQ(vis::encode_buffer_sample(ascii), std::string(200, 'x') + "...");
    EXPECT_EQ(vis::encode_buffer_sample(std::string(200, 'x')), std::string(200, 'x'));
    // The limit applies to the escaped text: 150 bytes become 600 characters, cut to 200, which is
    // 50 whole escapes, plus three dots.
    const auto controls = vis::encode_buffer_sample(std::string(150, '\x01'));
    EXPECT_EQ(controls.size(), 203u);
    EXPECT_EQ(controls.substr(0, 8), "\\001\\001");
    EXPECT_EQ(controls.substr(200), "...");
    EXPECT_EQ(vis::encode_buffer_sample(""), "");
    EXPECT_EQ(vis::encode_buffer_sample("a\\b"), "a\\\\b");
}

TEST(BoxLines, ParsesExactNames) {
    // Names are case-sensitive, and an unknown, empty or absent one falls back to Single instead
    // of failing.
    EXPECT_EQ(BoxLines::parse("Double"), BoxLines::Single);
    EXPECT_EQ(BoxLines::parse("double"), BoxLines::Double);
    EXPECT_EQ(BoxLines::parse("none"), BoxLines::None);
    EXPECT_EQ(BoxLines::parse(""), BoxLines::Single);
    EXPECT_EQ(BoxLines::parse(std::nullopt), BoxLines::Single);
    EXPECT_EQ(BoxLines::parse("rounded").chars().top_left, U'\u256D');
    EXPECT_EQ(BoxLines::parse("simple").chars().vertical, U'|');
    EXPECT_EQ(BoxLines(BoxLines::Heavy).name(), "heavy");
}

}  // namespace
}  // namespace zenk::core

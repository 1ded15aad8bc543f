/*
 * Checks which code points count as white space, then the trimming and splitting of UTF-8 text at
 * them. Expected values are written as raw bytes, so multi-byte spaces and invalid bytes are
 * compared exactly.
 */
#include "zenk/text/whitespace.hpp"

#include <gtest/gtest.h>

namespace zenk::text {
namespace {

TEST(TextWhitespace, Classification) {
    // U+2000 and U+200A are the two ends of a run of spaces; from between them, only U+2003 is
    // tested, in the split cases.
    const std::u32string spaces = {0x09, 0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,
                                   0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c : spaces) {
        // C++20 deletes the narrow stream's char32_t inserter, so the cast is needed to print a
        // failing code point in hex.
        EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    }
    // Not White_Space although some libraries treat them as blanks.
    const std::u32string others = {0x00, 0x1C, 0x1F, 0x200B, 0x180E, 0xFEFF, U'a'};
    for (char32_t c : others) {
        EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    }
}

TEST(TextWhitespace, Trim) {
    struct Case {
        std::string in;
        std::string both, start, end;
    };
    const std::string nbsp = "\xC2\xA0";
    const std::string ideo = "\xE3\x80\x80";
    const std::vector<Case> cases = {
        {"", "", "", ""},
        {"  a b \t\n", "a b", "a b \t\n", "  a b"},
        {nbsp + "x" + ideo, "x", "x" + ideo, nbsp + "x"},
        {"\x1F" "x\x1F", "\x1F" "x\x1F", "\x1F" "x\x1F", "\x1F" "x\x1F"},
        {" \xFF ", "\xFF", "\xFF ", " \xFF"},  // an invalid byte is not space
        {ideo + ideo, "", "", ""},
        {"\xC3\xA9 ", "\xC3\xA9", "\xC3\xA9 ", "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim(c.in), c.both) << c.in;
        EXPECT_EQ(trim_start(c.in), c.start) << c.in;
        EXPECT_EQ(trim_end(c.in), c.end) << c.in;
    }
}

TEST(TextWhitespace, Split) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(split_whitespace(""), V{});
    EXPECT_EQ(split_whitespace(" \t "), V{});
    // A run of spaces separates once, and outer spaces yield no empty pieces.
    EXPECT_EQ(split_whitespace("  a  bc\n d "), (V{"a", "bc", "d"}));
    EXPECT_EQ(split_whitespace("x\xE2\x80\x83y"), (V{"x", "y"}));  // em space
    // The invalid byte stays in its word.
    EXPECT_EQ(split_whitespace("\xC3\xA9\xFF z"), (V{"\xC3\xA9\xFF", "z"}));
}

}  // namespace
}  // namespace zenk::text

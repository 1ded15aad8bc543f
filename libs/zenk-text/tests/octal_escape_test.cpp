/*
 * Checks the escape of single bytes, then of whole strings, where printable ASCII must pass
 * through unchanged.
 */
#include "zenk/text/octal_escape.hpp"

#include <gtest/gtest.h>

namespace zenk::text {
namespace {

TEST(TextOctalEscape, Bytes) {
    struct Case {
        unsigned char byte;
        const char* want;
    };
    // 0x80 and 0xFF have the top bit set, so sign extension would spoil their first digit.
    const Case cases[] = {{0x00, "\\000"}, {0x07, "\\007"}, {0x1B, "\\033"}, {0x41, "\\101"},
                          {0x5C, "\\134"}, {0x7F, "\\177"}, {0x80, "\\200"}, {0xFF, "\\377"}};
    for (const auto& c : cases) {
        // Starting from a non-empty string shows that the function appends and does not overwrite.
        std::string out = "x";
        append_octal_escape(out, c.byte);
        // The cast makes a failure print the byte as a number.
        EXPECT_EQ(out, std::string("x") + c.want) << static_cast<int>(c.byte);
    }
}

TEST(TextOctalEscape, OnlyUnprintableBytesAndTheBackslash) {
    struct Case {
        std::string in;
        std::string want;
        const char* why;
    };
    // The NUL row passes its length explicitly, since the string would otherwise end at the first
    // byte.
    const std::vector<Case> cases = {
        {"", "", "empty"},
        {" ~az09", " ~az09", "printable ASCII is kept, space and tilde included"},
        {"a\\b", "a\\134b", "the backslash is escaped so the text reads back"},
        {"l1\r\nl2", "l1\\015\\012l2", "no line ends survive"},
        {std::string("\0\x1f\x7f", 3), "\\000\\037\\177", "NUL and the controls at both ends"},
        {"\xC3\xBC", "\\303\\274", "UTF-8 is escaped byte by byte"},
    };
    for (const auto& c : cases) EXPECT_EQ(octal_escape_unprintable(c.in), c.want) << c.why;
}

}  // namespace
}  // namespace zenk::text

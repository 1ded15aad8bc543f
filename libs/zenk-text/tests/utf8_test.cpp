/*
 * Checks strict validation, error texts, lossy decoding and the conversion between scalars and
 * bytes. The malformed inputs recur in the strict and lossy tables, because both must agree on
 * where a bad part ends: strict validation reports its length, and lossy decoding writes one
 * U+FFFD for it.
 */
#include "zenk/text/utf8.hpp"

#include <gtest/gtest.h>

namespace zenk::text {
namespace {

struct ValidateCase {
    std::string bytes;
    // Empty for valid input. Otherwise it holds the index of the first bad sequence and its
    // length, or no length when the input ends too early.
    std::optional<Utf8Error> error;
    const char* why;
};

TEST(TextUtf8, StrictValidation) {
    using E = Utf8Error;
    // Some literals are split, as in "\x82" "A", because a hex escape would otherwise swallow the
    // A as another digit. The rows around E0, ED, F0 and F4 test the narrower range for the second
    // byte.
    const std::vector<ValidateCase> cases = {
        {"", std::nullopt, "empty"},
        {"plain ascii", std::nullopt, "ascii"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", std::nullopt, "2, 3 and 4 byte forms"},
        {"\xF4\x8F\xBF\xBF", std::nullopt, "U+10FFFF is the last scalar"},
        {"\xED\x9F\xBF\xEE\x80\x80", std::nullopt, "either side of the surrogates"},
        {"a\x80", E{1, 1}, "lone continuation"},
        {"\xC0\xAF", E{0, 1}, "overlong lead C0 cannot start anything"},
        {"\xC1\xBF", E{0, 1}, "overlong lead C1"},
        {"\xE0\x80\xAF", E{0, 1}, "overlong three-byte form"},
        {"\xF0\x80\x80\xAF", E{0, 1}, "overlong four-byte form"},
        {"\xED\xA0\x80", E{0, 1}, "surrogate U+D800"},
        {"\xF4\x90\x80\x80", E{0, 1}, "above U+10FFFF"},
        {"\xF5\x80\x80\x80", E{0, 1}, "F5 never leads"},
        {"\xFF", E{0, 1}, "FF never appears"},
        {"ab\xE2\x82" "A", E{2, 2}, "three-byte form cut by an ascii byte"},
        {"\xF0\x9F\x98" "A", E{0, 3}, "four-byte form missing its last byte"},
        {"ab\xE2\x82", E{2, std::nullopt}, "input ends inside a sequence"},
        {"\xF0", E{0, std::nullopt}, "lone lead at the end"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validate_utf8(c.bytes), c.error) << c.why;
        EXPECT_EQ(is_valid_utf8(c.bytes), !c.error) << c.why;
    }
}

TEST(TextUtf8, ErrorDescriptions) {
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ((Utf8Error{4, 2}).describe(), "invalid utf-8 sequence of 2 bytes from index 4");
    EXPECT_EQ((Utf8Error{0, 1}).describe(), "invalid utf-8 sequence of 1 bytes from index 0");
    EXPECT_EQ((Utf8Error{7, std::nullopt}).describe(), "incomplete utf-8 byte sequence from index 7");
}

TEST(TextUtf8, LossyDecodingOneReplacementPerMaximalSubpart) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in;
        std::string out;
        const char* why;
    };
    // In E0 80 AF the 80 may not follow E0, so E0 is bad alone, and then 80 and AF fail as leads:
    // three replacements. In the last row each sequence is cut off by the lead of the next or by
    // the b, so 3, 2 and 1 bytes become one replacement each.
    const std::vector<Case> cases = {
        {"ok \xC3\xA9", "ok \xC3\xA9", "valid text unchanged"},
        {"\xF0\x9F\x98" "A", r + "A", "truncated four-byte form is one subpart"},
        {"\xE0\x80\xAF", r + r + r, "overlong: each byte is its own subpart"},
        {"\xED\xA0\x80", r + r + r, "surrogate: three replacements"},
        {"\xC0\xAF", r + r, "C0 and its continuation"},
        {"a\xE2\x82", "a" + r, "truncated at the end"},
        {"\x80\x80", r + r, "two lone continuations"},
        {"\xF1\x80\x80\xE1\x80\xC2" "b", r + r + r + "b", "three truncated forms in a row"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.in), c.out) << c.why;
}

TEST(TextUtf8, EncodeAndDecodeScalars) {
    struct Case {
        char32_t scalar;
        std::string bytes;
    };
    // The values sit on both sides of each change in length, such as 0x7FF with two bytes and
    // 0x800 with three.
    const std::vector<Case> cases = {
        {U'A', "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode_utf8(c.scalar), c.bytes);
        auto d = decode_scalar(c.bytes, 0);
        // d must hold a value before the next lines read through it.
        ASSERT_TRUE(d);
        EXPECT_EQ(d->scalar, c.scalar);
        EXPECT_EQ(d->length, c.bytes.size());
    }
    // Not scalar values: written as U+FFFD.
    EXPECT_EQ(encode_utf8(0xD800), "\xEF\xBF\xBD");
    EXPECT_EQ(encode_utf8(0x110000), "\xEF\xBF\xBD");

    std::size_t bad = 0;
    EXPECT_FALSE(decode_scalar("\xF0\x9F\x98" "A", 0, &bad));
    // Three bytes fitted before the A, which is not counted.
    EXPECT_EQ(bad, 3u);

    // The stray FF yields one U+FFFD, so the result has three scalars for four bytes.
    EXPECT_EQ(to_scalars("a\xC3\xA9\xFF"), (std::u32string{U'a', 0xE9, 0xFFFD}));
    EXPECT_EQ(from_scalars(U"a\u00E9\U0001F600"), "a\xC3\xA9\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace zenk::text

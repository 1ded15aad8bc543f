/*
 * Pins how integers and floating-point numbers are parsed from text: which spellings are accepted,
 * which error each bad one gives, and the exact messages. Integer cases run through one templated
 * helper for each width, with values at and just past the limits. Floating-point cases differ in
 * that a value out of range is not an error but becomes infinity or zero.
 */
#include "zenk/text/number.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zenk::text {
namespace {

using E = ParseIntError;

TEST(TextNumber, Messages) {
    EXPECT_EQ(message(E::Empty), "cannot parse integer from empty string");
    EXPECT_EQ(message(E::InvalidDigit), "invalid digit found in string");
    EXPECT_EQ(message(E::PosOverflow), "number too large to fit in target type");
    EXPECT_EQ(message(E::NegOverflow), "number too small to fit in target type");
    EXPECT_EQ(message(ParseFloatError::Empty), "cannot parse float from empty string");
    EXPECT_EQ(message(ParseFloatError::Invalid), "invalid float literal");
}

template <class T>
struct IntCase {
    std::string text;
    // Holds either the value or the error, so one comparison covers success and failure.
    std::expected<T, E> want;
};

// T cannot be deduced from a braced list, so callers name it.
template <class T>
void check(const std::vector<IntCase<T>>& cases) {
    for (const auto& c : cases) EXPECT_EQ(parse_int<T>(c.text), c.want) << c.text;
}

TEST(TextNumber, Unsigned) {
    // std::unexpected converts to std::expected of any value type, so one helper serves all
    // widths.
    auto bad = [](E e) { return std::unexpected(e); };
    // In "300x" the third digit already takes the value past 255, so the overflow is reported
    // before the x is reached. A lone sign is a bad digit rather than empty input.
    check<std::uint8_t>({
        {"0", 0},
        {"255", 255},
        {"+7", 7},
        {"007", 7},
        {"256", bad(E::PosOverflow)},
        {"300x", bad(E::PosOverflow)},  // the overflow comes before the bad digit
        {"", bad(E::Empty)},
        {"+", bad(E::InvalidDigit)},
        {"-", bad(E::InvalidDigit)},
        {"-0", bad(E::InvalidDigit)},   // no minus for unsigned types
        {"++1", bad(E::InvalidDigit)},
        {" 1", bad(E::InvalidDigit)},
        {"1 ", bad(E::InvalidDigit)},
        {"0x1", bad(E::InvalidDigit)},
        {"1_0", bad(E::InvalidDigit)},
        {"\xEF\xBC\x91", bad(E::InvalidDigit)},  // full-width digit one
    });
    check<std::uint16_t>({{"65535", 65535}, {"65536", bad(E::PosOverflow)}});
    check<std::uint32_t>({{"4294967295", 4294967295u}, {"4294967296", bad(E::PosOverflow)}});
    check<std::uint64_t>({
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", bad(E::PosOverflow)},
    });
}

TEST(TextNumber, Signed) {
    auto bad = [](E e) { return std::unexpected(e); };
    // -128 has a magnitude one above the largest positive value, so a parser that builds 128 first
    // and then negates it would wrongly report overflow.
    check<std::int8_t>({
        {"-128", -128},
        {"127", 127},
        {"+127", 127},
        {"-0", 0},
        {"128", bad(E::PosOverflow)},
        {"-129", bad(E::NegOverflow)},
        {"-", bad(E::InvalidDigit)},
        {"+-1", bad(E::InvalidDigit)},
        {"--1", bad(E::InvalidDigit)},
        {"-1a", bad(E::InvalidDigit)},
    });
    check<std::int16_t>({{"-32768", -32768}, {"32768", bad(E::PosOverflow)}});
    check<std::int32_t>({{"-2147483648", INT32_MIN}, {"-2147483649", bad(E::NegOverflow)}});
    // INT64_MIN stands in the table because 9223372036854775808 does not fit a signed 64-bit
    // literal before the minus applies.
    check<std::int64_t>({
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", bad(E::PosOverflow)},
        {"-9223372036854775809", bad(E::NegOverflow)},
    });
}

TEST(TextNumber, Double) {
    struct Case {
        std::string text;
        double want;
    };
    const std::vector<Case> good = {
        {"0", 0.0},       {"1.5", 1.5},     {"+2", 2.0},      {"-0.25", -0.25}, {"1.", 1.0},
        {".5", 0.5},      {"1e3", 1000.0},  {"1E-2", 0.01},   {"2e+2", 200.0},  {"007.5", 7.5},
        {"1e400", INFINITY}, {"-1e400", -INFINITY}, {"1e-400", 0.0}, {"inf", INFINITY},
        {"-Infinity", -INFINITY}, {"+INF", INFINITY},
    };
    for (const auto& c : good) {
        auto got = parse_double(c.text);
        // Stops the test on a failed parse, before the result is dereferenced.
        ASSERT_TRUE(got) << c.text;
        EXPECT_EQ(*got, c.want) << c.text;
    }
    // NaN is unequal even to itself, so it cannot go in the table above.
    EXPECT_TRUE(std::isnan(*parse_double("NaN")));
    EXPECT_EQ(parse_double("4.9e-324"), 4.9e-324);  // smallest denormal

    EXPECT_EQ(parse_double(""), std::unexpected(ParseFloatError::Empty));
    // Several of these would pass through a plain strtod, which skips leading blanks, reads hex,
    // accepts nan(1) and stops quietly at trailing text. The parser must consume the whole string.
    for (std::string bad : {"+", "-", ".", "e5", "1e", "1e+", " 1", "1 ", "0x10", "1,5", "1.5.2", "infinit",
                            "nan(1)", "1_000", "--1"}) {
        EXPECT_EQ(parse_double(bad), std::unexpected(ParseFloatError::Invalid)) << bad;
    }
}

TEST(TextNumber, Float) {
    EXPECT_EQ(parse_float("0.1"), 0.1f);
    EXPECT_EQ(parse_float("-3.5"), -3.5f);
    // 1e39 is finite as a double but above the largest float, about 3.4e38, so the limit that
    // counts is that of the target type.
    EXPECT_EQ(parse_float("1e39"), std::numeric_limits<float>::infinity());
    EXPECT_EQ(parse_float(""), std::unexpected(ParseFloatError::Empty));
    EXPECT_EQ(parse_float("x"), std::unexpected(ParseFloatError::Invalid));
}

}  // namespace
}  // namespace zenk::text

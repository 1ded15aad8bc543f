// Parsing numbers from text with exact, typed failure reasons.
//
// Integers: an optional sign ('+' always, '-' only for signed types) and
// one or more ASCII decimal digits; no white space, no hexadecimal, no
// separators. Digits are read left to right and the first fault decides the
// reason (so "300x" as an 8-bit unsigned is too large, not an invalid digit).
// Floats: decimal literals with optional sign, fraction and exponent, and
// "inf", "infinity", "nan" in any letter case; overflow gives infinity.
//
// Pure functions; safe from any thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <string_view>

namespace zenk::text {

enum class ParseIntError { Empty, InvalidDigit, PosOverflow, NegOverflow };
enum class ParseFloatError { Empty, Invalid };

// "cannot parse integer from empty string", "invalid digit found in string",
// "number too large to fit in target type", "number too small to fit in
// target type".
std::string_view message(ParseIntError error);
// "cannot parse float from empty string", "invalid float literal".
std::string_view message(ParseFloatError error);

template <std::integral T>
    requires(!std::same_as<T, bool>)
std::expected<T, ParseIntError> parse_int(std::string_view text) {
    if (text.empty()) return std::unexpected(ParseIntError::Empty);
    bool negative = false;
    if (text.front() == '+' || (std::is_signed_v<T> && text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
        if (text.empty()) return std::unexpected(ParseIntError::InvalidDigit);
    }
    T value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::unexpected(ParseIntError::InvalidDigit);
        auto digit = static_cast<T>(c - '0');
        if (__builtin_mul_overflow(value, T{10}, &value)) {
            return std::unexpected(negative ? ParseIntError::NegOverflow : ParseIntError::PosOverflow);
        }
        bool overflow = negative ? __builtin_sub_overflow(value, digit, &value)
                                 : __builtin_add_overflow(value, digit, &value);
        if (overflow) return std::unexpected(negative ? ParseIntError::NegOverflow : ParseIntError::PosOverflow);
    }
    return value;
}

std::expected<double, ParseFloatError> parse_double(std::string_view text);
std::expected<float, ParseFloatError> parse_float(std::string_view text);

}  // namespace zenk::text

// The decimal numbers the client reads itself (sizes, percentages, line
// bounds, indexes in server output): digits with an optional leading plus
// sign, a minus sign only for signed types, and the fixed error texts that
// messages quote.
//
// Pure functions; safe from any thread.
#pragma once

#include <concepts>
#include <expected>
#include <limits>
#include <string>
#include <string_view>

namespace zenk::cli {

inline constexpr std::string_view kNumberEmpty = "cannot parse integer from empty string";
inline constexpr std::string_view kNumberInvalidDigit = "invalid digit found in string";
inline constexpr std::string_view kNumberTooLarge = "number too large to fit in target type";
inline constexpr std::string_view kNumberTooSmall = "number too small to fit in target type";

// Digits are read from the left: an overflow found before a bad character is
// reported as the overflow.
template <std::integral T>
std::expected<T, std::string> parse_decimal(std::string_view text) {
    if (text.empty()) return std::unexpected(std::string(kNumberEmpty));
    bool negative = false;
    if (text.front() == '+' || (std::is_signed_v<T> && text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
        if (text.empty()) return std::unexpected(std::string(kNumberInvalidDigit));
    }
    T value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::unexpected(std::string(kNumberInvalidDigit));
        const T digit = static_cast<T>(c - '0');
        if (negative) {
            if (value < (std::numeric_limits<T>::min() + digit) / 10) {
                return std::unexpected(std::string(kNumberTooSmall));
            }
            value = static_cast<T>(value * 10 - digit);
        } else {
            if (value > (std::numeric_limits<T>::max() - digit) / 10) {
                return std::unexpected(std::string(kNumberTooLarge));
            }
            value = static_cast<T>(value * 10 + digit);
        }
    }
    return value;
}

}  // namespace zenk::cli

/*
 * Turns decimal text into floating-point values and supplies the fixed messages for parse faults.
 * parse_double takes off the sign, recognises the words for infinity and not-a-number, checks the
 * rest against its own grammar and only then converts it, putting the sign back last. parse_float
 * runs parse_double first to validate the text, then converts the digits again at float precision.
 * Literals outside the range of from_chars go through the C library with an explicit C locale, so
 * the decimal point is a dot whatever locale the process uses.
 */
#include "zenk/text/number.hpp"

#include "c_locale.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace zenk::text {

std::string_view message(ParseIntError error) {
    switch (error) {
    case ParseIntError::Empty:
        return "cannot parse integer from empty string";
    case ParseIntError::InvalidDigit:
        return "invalid digit found in string";
    case ParseIntError::PosOverflow:
        return "number too large to fit in target type";
    case ParseIntError::NegOverflow:
        return "number too small to fit in target type";
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

std::string_view message(ParseFloatError error) {
    switch (error) {
    case ParseFloatError::Empty:
        return "cannot parse float from empty string";
    case ParseFloatError::Invalid:
        return "invalid float literal";
    }
    return {};
}

namespace {

// Folds only `a`, so `b` must be given in lower case.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != b[i]) return false;
    }
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// digits [ '.' digits ] [ (e|E) [sign] digits ], with at least one digit in
// the mantissa and at least one in the exponent when it is present.
bool is_decimal_literal(std::string_view s) {
    std::size_t i = 0;
    // Counts digits on both sides of the point together, so "5." and ".5" pass while "." fails.
    std::size_t mantissa_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++mantissa_digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++mantissa_digits;
    }
    if (mantissa_digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exponent_digits;
        // Rejects "1e" and "1e+", where from_chars would stop before the "e".
        if (exponent_digits == 0) return false;
    }
    // Anything left over makes the literal invalid: "1.5x" stops at 3 of 4 characters.
    return i == s.size();
}

// Values beyond the range of from_chars: strtod in the C locale gives
// infinity or a (denormal or zero) value as the literal asks.
double parse_out_of_range(std::string_view literal) {
    // The view need not end in a NUL, which strtod_l relies on to find the end.
    std::string copy(literal);
    return strtod_l(copy.c_str(), nullptr, detail::c_locale());
}

}  // namespace

std::expected<double, ParseFloatError> parse_double(std::string_view text) {
    if (text.empty()) return std::unexpected(ParseFloatError::Empty);
    bool negative = false;
    std::string_view body = text;
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        // from_chars does not accept a leading plus, so the sign is handled here. A lone "+"
        // leaves an empty body, which the grammar rejects as Invalid, not Empty.
        body.remove_prefix(1);
    }
    double sign = negative ? -1.0 : 1.0;
    if (iequals(body, "inf") || iequals(body, "infinity")) return sign * std::numeric_limits<double>::infinity();
    if (iequals(body, "nan")) return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
    if (!is_decimal_literal(body)) return std::unexpected(ParseFloatError::Invalid);
    double value = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    // from_chars leaves `value` untouched in this case and does not tell too large from too small.
    // The second conversion does: "1e400" becomes infinity and "1e-400" zero.
    if (ec == std::errc::result_out_of_range) {
        value = parse_out_of_range(body);
    } else if (ec != std::errc() || end != body.data() + body.size()) {
        return std::unexpected(ParseFloatError::Invalid);
    }
    // Multiplying keeps the sign of zero, so "-0" gives -0.0.
    return sign * value;
}

std::expected<float, ParseFloatError> parse_float(std::string_view text) {
    // Parse with float's own rounding, not double-then-float.
    if (text.empty()) return std::unexpected(ParseFloatError::Empty);
    auto wide = parse_double(text);
    if (!wide) return std::unexpected(wide.error());
    // Only what is already non-finite as a double ends here. "1e39" is finite as a double but too
    // large for a float, so it goes on and becomes infinity through strtof_l below.
    if (std::isnan(*wide) || std::isinf(*wide)) return static_cast<float>(*wide);
    std::string_view body = text;
    bool negative = false;
    // parse_double worked on its own view, so the sign is still in `text` and has to be taken off
    // again.
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    float value = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        std::string copy(body);
        value = strtof_l(copy.c_str(), nullptr, detail::c_locale());
    } else if (ec != std::errc() || end != body.data() + body.size()) {
        return std::unexpected(ParseFloatError::Invalid);
    }
    return negative ? -value : value;
}

}  // namespace zenk::text

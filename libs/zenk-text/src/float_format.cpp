#include "zenk/text/float_format.hpp"

#include <charconv>
#include <cmath>

namespace zenk::text {

namespace {

template <class F>
std::string format(F value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Fixed notation without a precision is the shortest that round-trips;
    // the largest doubles need a little over 300 digits.
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) return {};
    return std::string(buffer, end);
}

}  // namespace

std::string format_double(double value) { return format(value); }
std::string format_float(float value) { return format(value); }

}  // namespace zenk::text

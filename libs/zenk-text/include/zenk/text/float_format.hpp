// Printing floating-point numbers in the shortest form that reads back to
// the same value, never with an exponent: 5 → "5", 0.25 → "0.25",
// 1e21 → "1000000000000000000000", 1e-7 → "0.0000001", -0.0 → "-0".
// Infinities print "inf" and "-inf", not-a-number "NaN".
//
// Pure functions; safe from any thread.
#pragma once

#include <string>

namespace zenk::text {

std::string format_double(double value);
std::string format_float(float value);

}  // namespace zenk::text

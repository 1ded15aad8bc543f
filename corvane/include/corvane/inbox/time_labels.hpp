// The time texts of the chat subsystem: RFC 3339 time stamps for records
// and elapsed-time labels for status lines.
//
// Pure functions apart from the clocks; safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "corvane/error.hpp"

namespace corvane::inbox {

// The wall clock in UTC, e.g. "2026-11-01T09:30:05Z" or
// "2026-11-01T09:30:05.25Z" (the fraction only when not zero, without
// trailing zeros).
Result<std::string> now_iso();

// The same text for a time `seconds` + `nanos` after the Unix epoch
// (`seconds` negative before it, `nanos` in 0..999999999). Fails for a year
// outside 0..9999, which RFC 3339 cannot write.
Result<std::string> format_rfc3339_utc(std::int64_t seconds, std::uint32_t nanos);

// Time since `start`: "{n}ms" below one second, else seconds with one
// decimal ("1.0s", "60.0s").
std::string elapsed_label(std::chrono::steady_clock::time_point start);
std::string elapsed_label_for(std::chrono::nanoseconds elapsed);

}  // namespace corvane::inbox

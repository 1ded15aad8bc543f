// The time texts of the chat subsystem: RFC 3339 time stamps for records
// and elapsed-time labels for status lines.
//
// Pure functions apart from the clocks; safe from any thread.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// A point in time read from an RFC 3339 text: whole seconds since the Unix
// epoch and the nanoseconds after them. A leap second (":60") reads as the
// last second of its minute with `nanos` past 999999999, so it still orders
// between its neighbours.
struct Rfc3339Instant {
    std::int64_t seconds = 0;
    std::uint32_t nanos = 0;

    friend auto operator<=>(const Rfc3339Instant&, const Rfc3339Instant&) = default;
};

// Reads "YYYY-MM-DDTHH:MM:SS", an optional fraction of any length (kept to
// nanoseconds), then "Z" or an offset "+HH:MM" / "-HH:MM"; "t", "z" and a
// blank in place of "T" are accepted. Nothing when the text is not such a
// time stamp or names a day that does not exist.
std::optional<Rfc3339Instant> parse_rfc3339(std::string_view text);

// Time since `start`: "{n}ms" below one second, else seconds with one
// decimal ("1.0s", "60.0s").
std::string elapsed_label(std::chrono::steady_clock::time_point start);
std::string elapsed_label_for(std::chrono::nanoseconds elapsed);

}  // namespace corvane::inbox

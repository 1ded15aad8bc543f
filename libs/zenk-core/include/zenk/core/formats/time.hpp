// Date and time formatting of the format language, always with the C locale (day and
// month names are the English abbreviations whatever the process locale is) and the
// local time zone.
//
// Thread-safety: safe for concurrent use (reentrant time conversions); the time zone is
// read once.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace zenk::core::formats {

inline constexpr std::string_view kDefaultTimeFormat = "%a %b %e %H:%M:%S %Y";

// The template used as a strftime-style format for the time `now`.
std::string expand_time_tokens(std::string_view template_text, std::time_t now);
std::string expand_time_tokens(std::string_view template_text);

// A value of seconds since the epoch (surrounding white space ignored, 1 to
// 185480451503999) formatted in local time: with `format` (default "%a %b %e %H:%M:%S %Y"),
// or, when `pretty`, in a short form chosen by its age relative to `now`. Nothing when the
// value is not a usable time.
std::optional<std::string> format_time_string(std::string_view value, bool pretty,
                                              std::optional<std::string_view> format, std::time_t now);
std::optional<std::string> format_time_string(std::string_view value, bool pretty,
                                              std::optional<std::string_view> format);

}  // namespace zenk::core::formats

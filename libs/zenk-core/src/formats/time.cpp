// Date and time formatting with the C locale and the local time zone.
#include "zenk/core/formats/time.hpp"

#include <chrono>
#include <cstdint>

#include "formats/neighbours.hpp"
#include "zenk/text/date.hpp"
#include "zenk/text/number.hpp"

namespace zenk::core::formats {

namespace {

// Formats times given as seconds since the epoch, and the time tokens inside templates.
// format_time_string parses and range-checks the value, converts it to local time and then uses
// the given format, the default one, or one that pretty_format picks by age. The overloads without
// a time argument pass the current time to those that take one, so the latter depend on no clock.
constexpr std::int64_t kLatestTime = 185480451503999;

std::optional<std::tm> local_time(std::time_t when) {
    // Load the time zone once before the first conversion.
    static const bool zone_loaded = [] {
        // localtime_r, unlike localtime, need not read the time zone settings itself. The static
        // initialiser runs once even when several threads arrive together.
        tzset();
        return true;
    }();
    (void)zone_loaded;
    std::tm tm{};
    if (localtime_r(&when, &tm) == nullptr) return std::nullopt;
    return tm;
}

std::time_t current_time() { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); }

std::optional<std::int64_t> parse_seconds(std::string_view text) {
    auto value = zenk::text::parse_int<std::int64_t>(detail::trim_white_space(text));
    if (!value) return std::nullopt;
    return *value;
}

// The age is in seconds, and a time in the future has a negative age and so shows hours and
// minutes.
std::string_view pretty_format(const std::tm& value, const std::tm& now, std::int64_t age) {
    if (age < 86400) return "%H:%M";
    bool same_year = value.tm_year == now.tm_year;
    // 2419200 seconds are 28 days. The month test is needed too, as the 1st and the 31st of one
    // month lie further apart.
    if ((same_year && value.tm_mon == now.tm_mon) || age < 2419200) return "%a%d";
    // Holds for the months since the same month last year: seen from March 2024, November 2023
    // gets day and month, while March 2023 falls through to month and year.
    if ((same_year && value.tm_mon < now.tm_mon) || (value.tm_year == now.tm_year - 1 && now.tm_mon < value.tm_mon)) {
        return "%d%b";
    }
    return "%b%y";
}

}  // namespace

std::string expand_time_tokens(std::string_view template_text, std::time_t now) {
    return zenk::text::format_local_time(template_text, now);
}

std::string expand_time_tokens(std::string_view template_text) {
    return expand_time_tokens(template_text, current_time());
}

std::optional<std::string> format_time_string(std::string_view value, bool pretty,
                                              std::optional<std::string_view> format, std::time_t now) {
    auto seconds = parse_seconds(value);
    // Zero and negative values count as no time at all.
    if (!seconds || *seconds < 1 || *seconds > kLatestTime) return std::nullopt;
    auto tm = local_time(static_cast<std::time_t>(*seconds));
    if (!tm) return std::nullopt;
    const auto when = static_cast<std::time_t>(*seconds);
    if (!pretty) return zenk::text::format_local_time(format.value_or(kDefaultTimeFormat), when);
    auto now_tm = local_time(now);
    if (!now_tm) return std::nullopt;
    return zenk::text::format_local_time(pretty_format(*tm, *now_tm, static_cast<std::int64_t>(now) - *seconds), when);
}

std::optional<std::string> format_time_string(std::string_view value, bool pretty,
                                              std::optional<std::string_view> format) {
    return format_time_string(value, pretty, format, current_time());
}

}  // namespace zenk::core::formats

/*
 * Converts between RFC 3339 text and an instant held as seconds since 1970-01-01 UTC plus
 * nanoseconds, and words elapsed times for display. Parsing walks the text with one position that
 * the helpers advance only on success, checks the fields' ranges, then turns the date into a day
 * count and takes off the zone offset. Formatting goes the other way through the inverse date
 * conversion. Both date conversions count years from 1 March, so the leap day comes last in a year
 * and one formula covers the month lengths.
 */
#include "corvane/inbox/time_labels.hpp"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace corvane::inbox {

namespace {

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Proleptic Gregorian date of a day count since 1970-01-01.
CivilDate civil_from_days(std::int64_t days) {
    // Moves day zero to 0000-03-01. Day 0 becomes 719468: era 4, day 135080 of that era, year 369
    // in it, day 306 of the March-based year, mp 10, and so 1970-01-01.
    days += 719468;
    // Division truncates toward zero, so a negative count is lowered first to round down. That
    // keeps doe within 0..146096.
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    auto doe = static_cast<std::uint64_t>(days - era * 146097);
    // Leap days are taken out before dividing by 365. The last term counts on the era's final day
    // alone: without it doe 146096 would give year 400 instead of 399.
    std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400;
    std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::uint64_t mp = (5 * doy + 2) / 153;
    auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    return {month <= 2 ? year + 1 : year, month, day};
}

// Day count since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    auto yoe = static_cast<std::uint64_t>(year - era * 400);
    // Any five months from March on span 153 days, which the integer formula spreads as 31 and 30.
    // 2000-02-29 counts as year 1999 with doy 365 and doe 146096, giving day 11016.
    std::uint64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    std::uint64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

unsigned days_in_month(std::int64_t year, unsigned month) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month must be 1..12, as it indexes the table.
    return month == 2 && leap ? 29 : days[month - 1];
}

// Reads exactly `count` ASCII digits at `pos`, advancing it.
std::optional<unsigned> digits(std::string_view text, std::size_t& pos, std::size_t count) {
    // Needs pos within the text, or the unsigned subtraction would wrap.
    if (text.size() - pos < count) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        char c = text[pos + i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    pos += count;
    return value;
}

// Consumes one character if it is among the choices; otherwise pos stays, so the caller can try
// something else there.
bool expect(std::string_view text, std::size_t& pos, std::string_view choices) {
    if (pos >= text.size() || choices.find(text[pos]) == std::string_view::npos) return false;
    ++pos;
    return true;
}

}  // namespace

std::optional<Rfc3339Instant> parse_rfc3339(std::string_view text) {
    std::size_t pos = 0;
    auto year = digits(text, pos, 4);
    if (!year || !expect(text, pos, "-")) return std::nullopt;
    auto month = digits(text, pos, 2);
    if (!month || *month < 1 || *month > 12 || !expect(text, pos, "-")) return std::nullopt;
    auto day = digits(text, pos, 2);
    // The month has passed its range check by now, which days_in_month relies on.
    if (!day || *day < 1 || *day > days_in_month(*year, *month) || !expect(text, pos, "Tt ")) return std::nullopt;
    auto hour = digits(text, pos, 2);
    if (!hour || *hour > 23 || !expect(text, pos, ":")) return std::nullopt;
    auto minute = digits(text, pos, 2);
    if (!minute || *minute > 59 || !expect(text, pos, ":")) return std::nullopt;
    auto second = digits(text, pos, 2);
    if (!second || *second > 60) return std::nullopt;

    std::uint32_t nanos = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        std::size_t first = pos;
        // The first digit is worth 100000000 ns. After nine digits the scale is 0, so further ones
        // are read but add nothing: the fraction is cut, not rounded.
        std::uint32_t scale = 100000000;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            nanos += static_cast<std::uint32_t>(text[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == first) return std::nullopt;
    }

    std::int64_t offset = 0;
    if (!expect(text, pos, "Zz")) {
        if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) return std::nullopt;
        int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        auto off_hour = digits(text, pos, 2);
        if (!off_hour || *off_hour > 23 || !expect(text, pos, ":")) return std::nullopt;
        auto off_minute = digits(text, pos, 2);
        if (!off_minute || *off_minute > 59) return std::nullopt;
        offset = sign * static_cast<std::int64_t>(*off_hour * 3600 + *off_minute * 60);
    }
    if (pos != text.size()) return std::nullopt;

    // A leap second is kept as second 59 with nanos of 1000000000 or more, so 23:59:60Z stays
    // apart from both 23:59:59Z and the next midnight.
    if (*second == 60) {
        *second = 59;
        nanos += 1000000000;
    }
    // Local time is ahead of UTC by the offset, so it is subtracted: 01:00:00+01:00 on 1970-01-01
    // gives 0.
    std::int64_t seconds = days_from_civil(*year, *month, *day) * 86400 +
                           static_cast<std::int64_t>(*hour * 3600 + *minute * 60 + *second) - offset;
    return Rfc3339Instant{seconds, nanos};
}

Result<std::string> format_rfc3339_utc(std::int64_t seconds, std::uint32_t nanos) {
    std::int64_t days = seconds / 86400;
    std::int64_t rem = seconds % 86400;
    // Rounds down for times before 1970: -1 becomes day -1 with 86399 seconds, hence
    // 1969-12-31T23:59:59Z.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    CivilDate date = civil_from_days(days);
    // RFC 3339 years have four digits. Even parsed input can fall outside:
    // 0000-01-01T00:00:00+01:00 lies in year -1 in UTC.
    if (date.year < 0 || date.year > 9999) {
        return fail("time stamp year " + std::to_string(date.year) + " cannot be written as RFC 3339");
    }
    char text[64];
    int n = std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(date.year),
                          date.month, date.day, static_cast<long long>(rem / 3600),
                          static_cast<long long>(rem / 60 % 60), static_cast<long long>(rem % 60));
    std::string out(text, static_cast<std::size_t>(n));
    if (nanos != 0) {
        char fraction[16];
        std::snprintf(fraction, sizeof fraction, "%09u", nanos);
        std::string digits(fraction);
        // Some digit is not zero here, so the search finds one: 250000000 is written as .25.
        digits.erase(digits.find_last_not_of('0') + 1);
        out += '.';
        out += digits;
    }
    out += 'Z';
    return out;
}

Result<std::string> now_iso() {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return fail("system clock unavailable");
    // timespec keeps tv_nsec in 0..999999999 with tv_sec floored, which is
    // what counting a clock before 1970 backwards gives.
    return format_rfc3339_utc(now.tv_sec, static_cast<std::uint32_t>(now.tv_nsec));
}

std::string elapsed_label_for(std::chrono::nanoseconds elapsed) {
    if (elapsed.count() < 0) elapsed = std::chrono::nanoseconds::zero();
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    // Cut, not rounded: 999.9 ms reads "999ms", and from 1000 ms on the label is in seconds, as in
    // "1.0s".
    if (millis < 1000) return std::to_string(millis) + "ms";
    auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    double seconds = static_cast<double>(whole.count()) + static_cast<double>((elapsed - whole).count()) / 1e9;
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 1);
    (void)ec;
    return std::string(text, end) + "s";
}

// The start must come from the steady clock, whose readings do not jump when the system time is
// set.
std::string elapsed_label(std::chrono::steady_clock::time_point start) {
    return elapsed_label_for(std::chrono::steady_clock::now() - start);
}

}  // namespace corvane::inbox

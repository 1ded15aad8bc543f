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
    days += 719468;
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    auto doe = static_cast<std::uint64_t>(days - era * 146097);
    std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400;
    std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::uint64_t mp = (5 * doy + 2) / 153;
    auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    return {month <= 2 ? year + 1 : year, month, day};
}

}  // namespace

Result<std::string> format_rfc3339_utc(std::int64_t seconds, std::uint32_t nanos) {
    std::int64_t days = seconds / 86400;
    std::int64_t rem = seconds % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    CivilDate date = civil_from_days(days);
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
    if (millis < 1000) return std::to_string(millis) + "ms";
    auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    double seconds = static_cast<double>(whole.count()) + static_cast<double>((elapsed - whole).count()) / 1e9;
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 1);
    (void)ec;
    return std::string(text, end) + "s";
}

std::string elapsed_label(std::chrono::steady_clock::time_point start) {
    return elapsed_label_for(std::chrono::steady_clock::now() - start);
}

}  // namespace corvane::inbox

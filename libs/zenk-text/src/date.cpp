#include "zenk/text/date.hpp"

#include "c_locale.hpp"

#include <mutex>
#include <vector>

namespace zenk::text {

namespace {

std::string format_tm(std::string_view pattern, const std::tm& tm) {
    if (pattern.empty()) return {};
    std::string fmt(pattern);
    // strftime gives 0 both for "did not fit" and for an empty result; grow
    // a few times, then accept the empty result.
    std::vector<char> buffer(fmt.size() * 4 + 64);
    for (int attempt = 0; attempt < 6; ++attempt) {
        std::size_t n = strftime_l(buffer.data(), buffer.size(), fmt.c_str(), &tm, detail::c_locale());
        if (n > 0) return std::string(buffer.data(), n);
        buffer.resize(buffer.size() * 4);
    }
    return {};
}

}  // namespace

std::string format_local_time(std::string_view pattern, std::time_t when) {
    static std::once_flag tz_once;
    std::call_once(tz_once, [] { tzset(); });
    std::tm tm{};
    if (!localtime_r(&when, &tm)) return {};
    return format_tm(pattern, tm);
}

std::string format_utc_time(std::string_view pattern, std::time_t when) {
    std::tm tm{};
    if (!gmtime_r(&when, &tm)) return {};
    return format_tm(pattern, tm);
}

}  // namespace zenk::text

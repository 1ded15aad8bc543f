// Formatting dates with strftime patterns in the C locale.
//
// The process runs with a UTF-8 character locale, which would otherwise
// localise month and day names; these functions always use the C locale.
// The time zone is read once (tzset) on first use.
//
// Safe from any thread (localtime_r/gmtime_r and a private locale object).
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace zenk::text {

// `pattern` applied to `when` in the local time zone; "%a %b %e %H:%M:%S %Y"
// style. An empty pattern gives an empty text.
std::string format_local_time(std::string_view pattern, std::time_t when);

// The same in UTC.
std::string format_utc_time(std::string_view pattern, std::time_t when);

}  // namespace zenk::text

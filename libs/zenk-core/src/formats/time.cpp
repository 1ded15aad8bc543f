// Date and time formatting with the C locale and the local time zone.
#include "zenk/core/formats/time.hpp"

#include <locale.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "formats/neighbours.hpp"

namespace zenk::core::formats {

namespace {

constexpr std::int64_t kLatestTime = 185480451503999;

// The C locale, so that day and month names never follow the process locale.
locale_t c_locale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

std::optional<std::tm> local_time(std::time_t when) {
  static std::once_flag tz_once;
  std::call_once(tz_once, [] { tzset(); });
  std::tm tm{};
  if (localtime_r(&when, &tm) == nullptr) return std::nullopt;
  return tm;
}

// strftime in the C locale. A marker byte appended to the format tells an empty result
// from a buffer that was too small.
std::string strftime_c(std::string_view format, const std::tm& tm) {
  std::string spec(format);
  spec += '\x01';
  std::vector<char> buffer(spec.size() * 4 + 64);
  for (;;) {
    std::size_t n = strftime_l(buffer.data(), buffer.size(), spec.c_str(), &tm, c_locale());
    if (n > 0) return std::string(buffer.data(), n - 1);
    if (buffer.size() >= (std::size_t{1} << 20)) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

std::time_t current_time() {
  return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
}

std::optional<std::int64_t> parse_seconds(std::string_view text) {
  text = detail::trim_white_space(text);
  if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view pretty_format(const std::tm& value, const std::tm& now, std::int64_t age) {
  if (age < 86400) return "%H:%M";
  bool same_year = value.tm_year == now.tm_year;
  if ((same_year && value.tm_mon == now.tm_mon) || age < 2419200) return "%a%d";
  if ((same_year && value.tm_mon < now.tm_mon) ||
      (value.tm_year == now.tm_year - 1 && now.tm_mon < value.tm_mon)) {
    return "%d%b";
  }
  return "%b%y";
}

}  // namespace

std::string expand_time_tokens(std::string_view template_text, std::time_t now) {
  auto tm = local_time(now);
  if (!tm) return std::string(template_text);
  return strftime_c(template_text, *tm);
}

std::string expand_time_tokens(std::string_view template_text) {
  return expand_time_tokens(template_text, current_time());
}

std::optional<std::string> format_time_string(std::string_view value, bool pretty,
                                              std::optional<std::string_view> format,
                                              std::time_t now) {
  auto seconds = parse_seconds(value);
  if (!seconds || *seconds < 1 || *seconds > kLatestTime) return std::nullopt;
  auto tm = local_time(static_cast<std::time_t>(*seconds));
  if (!tm) return std::nullopt;
  if (!pretty) return strftime_c(format.value_or(kDefaultTimeFormat), *tm);
  auto now_tm = local_time(now);
  if (!now_tm) return std::nullopt;
  return strftime_c(pretty_format(*tm, *now_tm, static_cast<std::int64_t>(now) - *seconds), *tm);
}

std::optional<std::string> format_time_string(std::string_view value, bool pretty,
                                              std::optional<std::string_view> format) {
  return format_time_string(value, pretty, format, current_time());
}

}  // namespace zenk::core::formats

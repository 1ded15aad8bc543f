// What the format language uses of neighbouring modules.
#include "formats/neighbours.hpp"

#include "formats/text_chars.hpp"

namespace zenk::core::formats::detail {

// Interim: one cell per character until the width module lands.
std::size_t display_width(std::string_view text) { return char_count(text); }

// Interim: no colour parsing until the style module lands.
std::optional<std::int32_t> parse_colour_value(std::string_view) { return std::nullopt; }

// Interim: ASCII lower-casing until the text conventions land.
std::string lower_case(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

}  // namespace zenk::core::formats::detail

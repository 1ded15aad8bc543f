// Unsigned decimal numbers as style strings and width options write them:
// ASCII digits with an optional single leading "+", no sign "-", no white
// space, no hexadecimal.
#pragma once

#include <optional>
#include <string_view>

#include "zenk/text/number.hpp"

namespace zenk::core::detail {

template <typename T>
std::optional<T> parse_unsigned(std::string_view s) {
    const auto value = ::zenk::text::parse_int<T>(s);
    if (!value) return std::nullopt;
    return *value;
}

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool equals_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

inline bool starts_with_ci(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equals_ci(s.substr(0, prefix.size()), prefix);
}

}  // namespace zenk::core::detail

// The embedded default bind lines (prefix, root, copy-mode, copy-mode-vi).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace zenk::core::keys {

inline constexpr std::size_t kDefaultBindingLineCount = 267;
extern const std::array<std::string_view, kDefaultBindingLineCount> kDefaultBindingLines;

}  // namespace zenk::core::keys

// Expansion of the "#{" formats in a "%if" condition against the values the
// caller offered to the parser (a plain list of names and values; the last
// value of a name wins; no built-in variables).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace zenk::core::command_parser::detail {

std::string expand_condition_format(std::span<const std::pair<std::string, std::string>> values,
                                    std::string_view condition);

}  // namespace zenk::core::command_parser::detail

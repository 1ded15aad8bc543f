/*
 * Wraps the caller's names and values as a variable source and lets the general format expander
 * replace the formats in a condition.
 */
#include "command_parser/condition_format.hpp"

#include "zenk/core/formats/expand.hpp"
#include "zenk/core/formats/variables.hpp"

namespace zenk::core::command_parser::detail {

std::string expand_condition_format(std::span<const std::pair<std::string, std::string>> values,
                                    std::string_view condition) {
    const FormatValueSpan variables(values);
    return formats::format_expand(condition, variables);
}

}  // namespace zenk::core::command_parser::detail

#include "command_parser/condition_format.hpp"

#include <vector>

#include "zenk/core/formats/expand.hpp"
#include "zenk/core/formats/variables.hpp"

namespace zenk::core::command_parser::detail {

std::string expand_condition_format(std::span<const std::pair<std::string, std::string>> values,
                                    std::string_view condition) {
    const FormatValueList variables(
        std::vector<FormatValueList::Pair>(values.begin(), values.end()));
    return formats::format_expand(condition, variables);
}

}  // namespace zenk::core::command_parser::detail

#include "command_parser/condition_format.hpp"

namespace zenk::core::command_parser::detail {

// Until the format engine is wired in here, a condition is taken as written.
std::string expand_condition_format(std::span<const std::pair<std::string, std::string>>,
                                    std::string_view condition) {
    return std::string(condition);
}

}  // namespace zenk::core::command_parser::detail

// The decisions of the format language: conditional items (`#{?c,then,else}`), the n-ary
// `||` and `&&`, and the two sides of a comparison.
//
// All split their operand at commas outside nested items (`#,` is a literal comma).
//
// Thread-safety: pure functions; see expand.hpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "zenk/core/formats/expand.hpp"

namespace zenk::core::formats {

// `cond,then[,cond,then...][,else]`: the first then-part whose condition holds, else the
// else-part, else empty text. A condition is a variable name with a non-empty value, or a
// template whose expansion differs from its own text.
std::string format_conditional(FormatExpandState& state, std::string_view operand, const FormatVariables& variables);

// "1" or "0": all operands true (`is_and`) or any operand true. Operands are templates,
// expanded left to right until the result is decided.
std::string format_bool_op_n(FormatExpandState& state, std::string_view operand, bool is_and,
                             const FormatVariables& variables);

// The expanded text before the first top-level comma and after it, or nothing when there
// is no such comma.
std::optional<std::pair<std::string, std::string>> format_choose(FormatExpandState& state, std::string_view operand,
                                                                 const FormatVariables& variables);

}  // namespace zenk::core::formats

// Conditional items, n-ary boolean operators and the sides of comparisons.
#include "zenk/core/formats/condition.hpp"

namespace zenk::core::formats {

namespace {

// A condition holds the value of the variable of that name when it is not empty, else the
// expansion of the text when that differs from the text itself.
std::string condition_value(FormatExpandState& state, std::string_view condition, const FormatVariables& variables) {
    if (auto value = variables.format_value_by_name(condition); value && !value->empty()) {
        return *value;
    }
    std::string expanded = format_expand1(state, condition, variables);
    if (expanded == condition) return {};
    return expanded;
}

}  // namespace

// Reads the operand as condition and value pairs with an optional final default. For `a,x,b,y,z`
// the result is x if a is true, else y if b is true, else z. Values that are not chosen are not
// expanded, so they use up none of the limits in state.
std::string format_conditional(FormatExpandState& state, std::string_view operand, const FormatVariables& variables) {
    std::string_view rest = operand;
    while (!rest.empty()) {
        auto comma = format_skip(rest, ",");
        // A last item with no comma after it has no value of its own, so it is the default.
        if (!comma) return format_expand1(state, rest, variables);
        std::string value = condition_value(state, rest.substr(0, *comma), variables);
        std::string_view after = rest.substr(*comma + 1);
        auto then_end = format_skip(after, ",");
        std::string_view then_part = then_end ? after.substr(0, *then_end) : after;
        if (format_true(value)) return format_expand1(state, then_part, variables);
        if (!then_end) return {};
        rest = after.substr(*then_end + 1);
    }
    // Reached when the operand is empty or ends in a comma after a false condition, as in `a,x,`.
    return {};
}

std::string format_bool_op_n(FormatExpandState& state, std::string_view operand, bool is_and,
                             const FormatVariables& variables) {
    std::string_view rest = operand;
    for (;;) {
        auto comma = format_skip(rest, ",");
        std::string_view item = comma ? rest.substr(0, *comma) : rest;
        bool truth = format_true(format_expand1(state, item, variables));
        // The first item that settles the answer ends the loop, and the items after it are not
        // expanded.
        if (is_and && !truth) return bool_value(false);
        if (!is_and && truth) return bool_value(true);
        // Getting past the last item means that all were true for "and", or all false for "or", so
        // the answer equals is_and.
        if (!comma) return bool_value(is_and);
        rest = rest.substr(*comma + 1);
    }
}

std::optional<std::pair<std::string, std::string>> format_choose(FormatExpandState& state, std::string_view operand,
                                                                 const FormatVariables& variables) {
    // Just the first top-level comma splits: `a,b,c` gives the sides `a` and `b,c`.
    auto comma = format_skip(operand, ",");
    if (!comma) return std::nullopt;
    // Left is expanded before right on the same state, so a left side that uses up the byte limit
    // leaves the right side empty.
    std::string left = format_expand1(state, operand.substr(0, *comma), variables);
    std::string right = format_expand1(state, operand.substr(*comma + 1), variables);
    return std::pair{std::move(left), std::move(right)};
}

}  // namespace zenk::core::formats

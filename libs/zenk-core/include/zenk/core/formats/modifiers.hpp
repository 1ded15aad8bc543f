// Format modifiers: the list that may open the body of an expansion item, such as
// `b:`, `=10;q:`, `s/foo/bar/:` or `t/p:`, ended by a `:`.
//
// Thread-safety: pure functions; see expand.hpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zenk/core/formats/expand.hpp"

namespace zenk::core {

// One parsed modifier: its name (one character, or a two-character operator such as "=="
// or "&&") and its arguments, each already expanded as a template.
struct FormatModifier {
    std::string name;
    std::vector<std::string> arguments;

    friend bool operator==(const FormatModifier&, const FormatModifier&) = default;
};

struct ParsedModifiers {
    std::vector<FormatModifier> modifiers;
    // The body after the `:` that ends the list; the whole body when the list is malformed.
    std::string_view operand;
};

namespace formats {

// Splits a body into its modifiers and operand. A body that does not begin with a
// well-formed list has no modifiers. Arguments are expanded with the state and variables.
ParsedModifiers parse_modifiers(FormatExpandState& state, std::string_view body, const FormatVariables& variables);

}  // namespace formats
}  // namespace zenk::core

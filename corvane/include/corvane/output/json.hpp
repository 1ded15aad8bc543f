// The one JSON printer of corvane: every `--json` output goes through it.
//
// Pretty-printed with two-space indentation, ": " after keys, empty arrays
// and objects as "[]" and "{}", then one newline. Keys keep the value's own
// order: `ordered_json` for typed records (declared field order), `json` for
// generic maps (sorted).
//
// Safe from any thread.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "corvane/error.hpp"

namespace corvane::output {

// The text `print_json` prints, without the final newline; an error when the
// value cannot be serialised (for example a string that is not UTF-8).
Result<std::string> format_json(const nlohmann::json& value);
Result<std::string> format_json(const nlohmann::ordered_json& value);

// Prints the value and a newline on standard output; nothing on failure.
Result<void> print_json(const nlohmann::json& value);
Result<void> print_json(const nlohmann::ordered_json& value);

}  // namespace corvane::output

// The command-line client: `run` takes the process arguments and returns
// the outcome that the process entry prints and exits with. It never ends
// the process itself.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "zenk/cli/exit_failure.hpp"

namespace zenk::cli {

// The usage text, with or without "h" among the flags (no final newline).
std::string usage_text(bool with_h);

Outcome run(std::span<const std::string> arguments);

// The leading scan of global options, before the argument parser: help,
// long options and unknown letters. `arguments` excludes the program name.
std::optional<ExitFailure> top_level_parse_failure(std::span<const std::string> arguments);

// Whether the client's terminal is UTF-8, from ZENK, LC_ALL, LC_CTYPE, LANG.
bool infer_client_utf8_from_env();

}  // namespace zenk::cli

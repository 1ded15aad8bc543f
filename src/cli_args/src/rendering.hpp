// Internal: how the argument parser shows arguments, usage lines, help texts
// and its error messages. Kept out of the public headers.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zenk/cli_args/arg_error.hpp"
#include "zenk/cli_args/arg_matches.hpp"
#include "zenk/cli_args/arg_spec.hpp"

namespace zenk::cli_args::detail {

// An argument as messages show it: "-d", "-t <TARGET>", "-D [<DOWN>]",
// "<NEW_NAME>", "[USER]", "[COMMAND]...", "--help", "-C...".
std::string display(const ArgSpec& arg);
// The same, shown as required (true) or optional (false) where the form
// depends on it (positionals).
std::string stylized(const ArgSpec& arg, std::optional<bool> required);

// The ids of required arguments (declaration order), then required groups.
std::vector<std::string> required_graph(const CommandSpec& spec);

// "Usage: " and the usage line: the full line when `used` is empty,
// otherwise the line of the required and the used arguments.
std::string usage_with_title(const CommandSpec& spec, std::span<const std::string> used);

// The missing arguments as the missing-required message lists them.
std::vector<std::string> required_usage_from(const CommandSpec& spec, std::span<const std::string> incls,
                                             const ArgMatches* matches);

// "\n\nFor more information, try '--help'.\n" (or "\n" without a help flag).
std::string try_help(const CommandSpec& spec);

std::string help_text(const CommandSpec& spec);

// Jaro similarity of two texts (by scalar value), 0 to 1.
double jaro(std::string_view a, std::string_view b);

}  // namespace zenk::cli_args::detail

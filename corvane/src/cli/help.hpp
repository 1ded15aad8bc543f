// Help screens, usage lines and error texts of the argument parser.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "corvane/cli/arg_parser.hpp"

namespace corvane::cli::detail {

// The commands from the root down to the one a text is about.
using CommandChain = std::span<const CommandSpec* const>;

// "--runner <RUNNER>", "--runner-command <COMMAND>...", "<QUERY>".
std::string arg_display(const ArgSpec& arg);

// "Usage: corvane chat daemon [OPTIONS]".
std::string usage_line(CommandChain chain, std::string_view program);

std::string help_text(CommandChain chain, std::string_view program);

// "error: {message}", the usage line when given, and the pointer to --help.
std::string error_text(std::string_view message, const std::optional<std::string>& usage);

}  // namespace corvane::cli::detail

// corvane's command line: its identity, its command tree and the step that
// turns the process arguments into a `Cli`.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "corvane/cli/arg_parser.hpp"
#include "corvane/cli/commands.hpp"

namespace corvane::cli {

inline constexpr std::string_view kProgramName = "corvane";
inline constexpr std::string_view kVersion = "0.2.42";
inline constexpr std::string_view kAbout = "Securely connect local coding agents to Corvane Chat.";

// The whole command tree: auth, chat, inbox (hidden), doctor.
const CommandSpec& command_tree();

// Parses `args` (args[0] is the program) against the tree, reading the
// environment through `env`. Help, version and grammar errors come back as
// the `ParseExit` that ends the process.
std::expected<Cli, ParseExit> parse_cli(std::span<const std::string> args, const EnvLookup& env);

// Turns matches of `command_tree()` into a `Cli`; errors are usage errors.
std::expected<Cli, ParseExit> cli_from_matches(const Matches& matches);

}  // namespace corvane::cli

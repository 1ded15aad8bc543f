// The commands the command line offers, and the listing shown after the
// top-level help.
//
// The surface is the command language's own table (90 commands in name
// order, display-popup before display-panes), so the command line, the
// command parser and list-commands name the same commands. Both values are
// built once on first use (thread-safe) and never change.
#pragma once

#include <span>
#include <string>

#include "zenk/core/command_parser/command_table.hpp"

namespace zenk::cli_args {

std::span<const core::command_parser::CommandEntry> implemented_command_surface();

// "Commands:" and one line per command ("  attach-session (attach)"), a
// blank line, "Built-in command aliases:" and the two alias lines; no final
// line feed.
const std::string& implemented_command_help();

}  // namespace zenk::cli_args

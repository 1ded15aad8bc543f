// The argument parser: matches a command's words against its CommandSpec.
//
// Words are read left to right: letters clustered in one word (-dP), an
// option's value in the same word (-tNAME, the rest of the word as written)
// or the next one, as the shared flag-word reader reads them
// (zenk/core/command_parser/flag_words.hpp); "--" to end option parsing;
// values that begin with "-" where an argument allows them (before such a
// positional, a word that is no flag word of the command is its value);
// trailing lists that swallow every later word. After the words,
// conflicts, groups and required arguments are checked. Every failure and
// the help and version outcomes come back as an ArgError rendered with the
// command's usage line.
//
// Pure functions of their inputs; safe from any thread.
#pragma once

#include <expected>
#include <span>
#include <string>

#include "zenk/cli_args/arg_error.hpp"
#include "zenk/cli_args/arg_matches.hpp"
#include "zenk/cli_args/arg_spec.hpp"

namespace zenk::cli_args {

// `words` excludes the command or program name.
std::expected<ArgMatches, ArgError> parse_arguments(const CommandSpec& spec, std::span<const std::string> words);

// The help text of the command, as its help flag shows it (ends with "\n").
std::string render_help(const CommandSpec& spec);

// "Usage: NAME [OPTIONS] ..." as the errors show it.
std::string render_usage(const CommandSpec& spec);

}  // namespace zenk::cli_args

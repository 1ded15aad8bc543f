// The per-command parse: a command's words to its argument record.
//
// Every call builds a fresh parser setup named after the command's canonical
// name (so usage lines and messages name the command given, also for a
// record shared by several commands), lets the record declare its
// arguments, adds a `--help` switch of its own ("Print help"; there is no
// -h help, so records may use -h), matches the words and reads the record
// back. Any parser error, the help outcome included, comes back unchanged.
//
// Pure functions; safe from any thread.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zenk/cli_args/arg_error.hpp"
#include "zenk/cli_args/arg_matches.hpp"
#include "zenk/cli_args/arg_spec.hpp"

namespace zenk::cli_args {

// The parser setup of a command: its name, the declared arguments, then the
// `--help` switch.
template <class R>
CommandSpec command_spec(std::string_view name);

// The record of command `name` from its words. Defined in record.hpp and
// instantiated once, beside each record's table (ZENK_ARG_RECORD), so that
// callers need not see the table.
template <class R>
std::expected<R, ArgError> parse_command_args(std::string_view name, std::vector<std::string> words);

namespace detail {
std::expected<ArgMatches, ArgError> match_words(const CommandSpec& spec, std::span<const std::string> words);
}  // namespace detail

// A command that takes no argument at all: any word but `--help` is
// unexpected, and `--help` gives the help outcome.
std::expected<void, ArgError> parse_no_args(std::string_view name, std::span<const std::string> words);

}  // namespace zenk::cli_args

// Command translation: one parsed command of the command line into a
// Command.
//
// The translation takes the command's name (already resolved by the command
// parser to its canonical name) and its arguments, derives the words the
// per-command parsers read (a braced block as its command text) and the
// command's canonical text, picks the command's row of the command list by
// exact name and runs that row's parse. A name no row accepts is not an
// error: it becomes an Unsupported command carrying the name and the words.
// The commands the server runs as text keep their canonical text in the
// payload's `command_text`.
//
// Pure functions; safe from any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "zenk/cli_args/arg_error.hpp"
#include "zenk/cli_args/command.hpp"
#include "zenk/cli_args/config.hpp"
#include "zenk/cli_args/per_command.hpp"
#include "zenk/core/command_parser/parsed_commands.hpp"

namespace zenk::cli_args::queue {

std::expected<Command, ArgError> command_from_parsed(core::command_parser::ParsedCommand parsed);

// The per-command parse of the commands the server runs as text; the same
// steps as parse_command_args.
template <class R>
std::expected<R, ArgError> parse_queue_command_args(std::string_view name, std::vector<std::string> words) {
    return parse_command_args<R>(name, std::move(words));
}

// `name` is "set-option" or "set-window-option" (any other name is a broken
// invariant); the record is parsed, then checked in the matching form.
std::expected<SetOptionArgs, ArgError> parse_set_option_args(std::string_view name, std::vector<std::string> words);
// The same for "show-options" and "show-window-options".
std::expected<ShowOptionsArgs, ArgError> parse_show_options_args(std::string_view name, std::vector<std::string> words);

}  // namespace zenk::cli_args::queue

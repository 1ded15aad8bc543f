// The top-level command line of zenk: global options and the command queue.
//
// `parse` takes the whole argument vector (program name first). The global
// options are read by the argument parser; every word from the first
// command word on is split into commands at semicolons by the command
// language's parser (which expands aliases and resolves abbreviated names),
// and each command is translated into a Command (queue.hpp). Nothing is
// printed, nothing connects to a server: every failure, and the help and
// version outcomes, come back as an ArgError.
//
// Plain values and pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zenk/cli_args/arg_error.hpp"
#include "zenk/cli_args/command.hpp"
#include "zenk/cli_args/record_fwd.hpp"
#include "zenk/core/command_parser/parsed_commands.hpp"

namespace zenk::cli_args {

// The argument parser's view of the top-level line. Paths, the socket name
// and the command words are bytes as given (they need not be UTF-8).
struct RawCli {
    bool assume_256_colors = false;              // -2
    std::uint8_t control_mode = 0;               // -C, counted
    bool no_fork = false;                        // -D
    std::optional<std::string> shell_command;    // -c
    std::vector<std::string> config_files;       // -f, in order
    bool login_shell = false;                    // -l
    std::optional<std::string> socket_name;      // -L
    bool no_start_server = false;                // -N
    std::optional<std::string> socket_path;      // -S
    std::vector<std::string> terminal_features;  // -T, in order, not split at commas
    bool utf8 = false;                           // -u
    std::uint8_t verbose = 0;                    // -v, counted
    std::vector<std::string> command;            // every word from the first command word on

    static const ArgRecord<RawCli>& record();
};

struct Cli {
    bool assume_256_colors = false;
    std::uint8_t control_mode = 0;
    bool no_fork = false;
    std::optional<std::string> shell_command;
    std::vector<std::string> config_files;
    bool login_shell = false;
    std::optional<std::string> socket_name;
    bool no_start_server = false;
    std::optional<std::string> socket_path;
    std::vector<std::string> terminal_features;
    bool utf8 = false;
    std::uint8_t verbose = 0;
    // A copy of the first command of the queue, so the front end can tell
    // whether a command was given without taking the queue.
    std::optional<Command> first_command;
    std::vector<Command> commands;
    // Empty, or one line: the whole queue as canonical command text
    // (aliases and abbreviations replaced, commands joined by " ; ").
    std::vector<std::string> initial_commands;

    // Translates the parsed commands in order; the first translation error
    // is returned unchanged.
    static std::expected<Cli, ArgError> from_raw(RawCli raw, core::command_parser::ParsedCommands parsed);

    std::vector<Command> into_command_queue() && { return std::move(commands); }
};

std::expected<Cli, ArgError> parse(std::span<const std::string> arguments);

// The words with the two built-in aliases rewritten where they stand as a
// command name: "choose-window" becomes "choose-tree" "-w" and
// "choose-session" "choose-tree" "-s" (the flag keeps a trailing ";").
std::vector<std::string> rewrite_builtin_aliases(std::vector<std::string> words);

}  // namespace zenk::cli_args

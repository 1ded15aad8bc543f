// The chooser commands of a command list (choose-tree, choose-buffer,
// choose-client, customize-mode, find-window) read into their launch record.
// The queue offers every command here before any other parser.
//
// Pure functions; safe for concurrent use.
#pragma once

#include <optional>
#include <string>

#include "mode_tree/mode_tree_state.hpp"
#include "zenk/core/command_parser/parsed_commands.hpp"
#include "zenk/proto/error.hpp"

namespace zenk::server::mode_tree_parse {

// None for a command that is not a chooser command; else its launch record
// or the message of what is wrong with it.
std::optional<proto::Result<ModeTreeLaunch>> parse_mode_tree_queue_command(
    const core::command_parser::ParsedCommand& command);

// The filter find-window builds for its match string: content (C), window
// name (N) and pane title (T), all three when none is asked; `regex` and
// `ignore_case` choose the match modifier.
std::string find_window_filter(std::string_view match, bool content, bool name, bool title, bool regex,
                               bool ignore_case);

}  // namespace zenk::server::mode_tree_parse

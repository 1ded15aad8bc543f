// The window commands on the client that do more than hand a record to a
// generic runner: list-windows (one query per session, lines gathered
// here), new-window (where the window goes), link-window, move-window (its
// two targets), resize-window (one adjustment from the flags) and
// respawn-window.
//
// Each handler opens its own connection and closes it on return. Blocking;
// the client's one thread.
#pragma once

#include <string>

#include "zenk/cli/exit_failure.hpp"
#include "zenk/cli_args/window.hpp"

namespace zenk::cli {

Outcome run_list_windows(const cli_args::ListWindowsArgs& args, const std::string& socket_path);
Outcome run_new_window(const cli_args::NewWindowArgs& args, const std::string& socket_path);
Outcome run_link_window(const cli_args::LinkWindowArgs& args, const std::string& socket_path);
Outcome run_move_window(const cli_args::MoveWindowArgs& args, const std::string& socket_path);
Outcome run_resize_window(const cli_args::ResizeWindowArgs& args, const std::string& socket_path);
Outcome run_respawn_window(const cli_args::RespawnWindowArgs& args, const std::string& socket_path);

}  // namespace zenk::cli

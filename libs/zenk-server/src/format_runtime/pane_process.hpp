// What runs in a pane and where: the pane's foreground process, its command
// name and its working directory, for the runtime format variables.
//
// Each source reads the context's session, window index, pane and state, and
// /proc; none changes anything. A missing part of the context or a process
// that cannot be read gives nothing.
//
// Thread-safety: as RuntimeFormatContext (under the state lock).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zenk::server {
class RuntimeFormatContext;
}

namespace zenk::server::format_runtime::process {

// The foreground process group of the pane's terminal, else the pane's child.
std::optional<std::uint32_t> pane_foreground_pid(const RuntimeFormatContext& context);

// The command name of the foreground process, else the file name of the
// pane's shell.
std::optional<std::string> pane_current_command(const RuntimeFormatContext& context);

// The working directory of the foreground process, else the directory the
// pane's program last reported with OSC 7.
std::optional<std::string> pane_current_path(const RuntimeFormatContext& context);

// `pane_current_path`, else the session environment's PWD, else its HOME (no
// environment for a read-only requester): what pane_current_path,
// pane_path and session_path show.
std::optional<std::string> pane_path_or_session_home(const RuntimeFormatContext& context);

// The directory the pane was started in, with the same PWD and HOME
// fall-backs: what pane_start_path shows.
std::optional<std::string> pane_start_path_or_session_home(const RuntimeFormatContext& context);

}  // namespace zenk::server::format_runtime::process

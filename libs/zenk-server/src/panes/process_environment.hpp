// Environments of processes: the server's own, and another process's as the
// operating system reports it (/proc/PID/environ).
//
// Names and values are kept as bytes, so a variable that is not valid UTF-8
// never makes a composition fail. An entry without "=" is skipped.
//
// Thread-safety: synchronous reads; safe from any thread as long as nobody
// changes the server's environment meanwhile.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>

#include "zenk/core/environment/environment_store.hpp"

namespace zenk::server {

core::ProcessEnvironment current_process_environment();

// Nothing when the environment cannot be read (no such process, another
// user's process).
std::optional<core::ProcessEnvironment> process_environment(pid_t pid);

// Entries separated by NUL bytes, each split at its first "=".
core::ProcessEnvironment parse_environment_block(std::string_view block);

}  // namespace zenk::server

// Questions about other processes, answered from /proc.
//
// Each query answers "no value" (an empty optional, or false) when the
// process is gone, not ours to inspect, or reports something unusable; none
// of them says why. Text that is not valid UTF-8 is converted leniently
// (U+FFFD for invalid sequences), except environment entries, where one bad
// entry makes the whole environment absent. Nothing is cached: the process
// may change or exit between two queries.
//
// Stateless; safe from any thread.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zenk::os {

// Variable name to value; a later duplicate replaces an earlier one.
using Environment = std::map<std::string, std::string>;

namespace process {

// The environment the process was started with (/proc/PID/environ).
std::optional<Environment> environment(pid_t pid);

// The name of the program the process runs, as `executable_name` of its
// command name (/proc/PID/comm, the name it was started under); a name the
// kernel cut at 15 bytes is completed from the first word of its command
// line when that begins with it. The executable's file name (/proc/PID/exe)
// only when the command name cannot be read.
std::optional<std::string> command_name(pid_t pid);

// The process's current directory.
std::optional<std::string> current_path(pid_t pid);

// The final name of `path` with every leading hyphen removed, so a login
// shell ("-bash") gives its plain program name; nothing when no name is left.
std::optional<std::string> executable_name(std::string_view path);

// The path behind descriptor `fd` of the process (its terminal, for example).
std::optional<std::string> fd_path(pid_t pid, int fd);

// True while the process exists and has not become a zombie.
bool is_live(pid_t pid);

// The foreground process group of the terminal open on `fd` (tcgetpgrp);
// nothing when `fd` is not a terminal or the answer is not positive.
std::optional<pid_t> foreground_pid(int fd);

// The parsing behind `environment`: NUL-terminated "NAME=value" entries up to
// the end or to an empty entry. An entry without "=" or not valid UTF-8
// makes the whole result absent.
std::optional<Environment> parse_environ(std::string_view bytes);

}  // namespace process

// The process inspector of the process queries, for callers that hold one.
struct ProcessInspector {
    static std::optional<Environment> environment(pid_t pid) { return process::environment(pid); }
    static std::optional<std::string> command_name(pid_t pid) { return process::command_name(pid); }
};

}  // namespace zenk::os

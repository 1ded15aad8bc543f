// What the daemon and both persistent runners share before any runner
// exists: the choice of terminal backend, each agent's command line, the
// rewriting of a user's command line and of a remote `/model` prompt, shell
// quoting for printed command lines, the zenk program and the name of a
// runner's zenk session, and the two classifiers that read a failed turn's
// error.
//
// Pure functions, except that the backend check runs short child processes
// (and blocks until each ends) and reads the environment. Safe from any
// thread that does not change the environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/inbox/args.hpp"

namespace corvane::inbox {

// `pty` and `zenk` come back unchanged; `auto` becomes `zenk` when
// ZENK_SDK_DAEMON_BINARY or CORVANE_ZENK_BIN names a file that answers
// `--version` (or `-V`) with success, or when `zenk` from the search path
// does, and `pty` otherwise.
TerminalBackend resolve_persistent_terminal_backend(TerminalBackend configured);

// The variable is set and its value (untrimmed) names a regular file that
// exits with status 0 when run with `--version`, or else with `-V`.
bool env_binary_available(const char* variable);

// The zenk program that corvane runs as a command (prompt delivery, screen
// capture): CORVANE_ZENK_BIN, else ZENK_SDK_DAEMON_BINARY, each trimmed and
// taken when set, valid UTF-8 and not blank; else "zenk", looked up on the
// search path when it is run.
std::string zenk_program();

// "codex --no-alt-screen", "claude", "gemini" or "opencode", then
// "--model MODEL" when the trimmed model is not empty.
std::vector<std::string> default_persistent_runner_command(RunnerKind kind, std::optional<std::string_view> model);

// A line whose first word is exactly "codex" gets "--no-alt-screen" as its
// second word unless it has that word already.
std::vector<std::string> normalize_runner_command(std::vector<std::string> command);

// "/model NAME-EFFORT" (EFFORT one of xhigh, high, medium, low) becomes
// "/model NAME EFFORT"; anything else comes back as given.
std::string normalize_remote_runner_command(std::string_view text);

// "corvane-{base}-{hash}": base from the program, hash the first 12 hex
// digits of SHA-256("{workspace}:{program}"). Nothing that changes from one
// daemon start to the next goes in (the runner handle does), so a restarted
// daemon finds the session and agent it left running instead of starting a
// second one beside them: one agent per workspace and program.
Result<std::string> zenk_session_name(std::string_view workspace_id, std::string_view program);
// The same with a place number in the hash ("{workspace}:{program}:{place}"),
// from 1 up: the sessions of further daemons started on a workspace whose
// agent session a live daemon drives (SessionClaim). A daemon takes the
// first place no live daemon holds, so one that stopped leaves its place,
// and its agent, to its next start instead of a new one at every start.
Result<std::string> zenk_session_name(std::string_view workspace_id, std::string_view program, unsigned place);

// Whether the error (with its causes) says the zenk runtime broke down.
bool is_zenk_runtime_unstable_error(const Error& error);
// Whether the error says the persistent agent is gone.
bool is_persistent_runner_exit_error(const Error& error);

}  // namespace corvane::inbox

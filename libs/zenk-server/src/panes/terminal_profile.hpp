// TerminalProfile: the working directory, shell and complete environment a
// child of the server runs with, and the ways of running its shell.
//
// A profile is composed once, from the server's own environment, the
// environment store, the options and the caller's request, and then kept
// with the child (a pane keeps it for pipes and respawns). Pane profiles
// (`for_session`) carry TERM from `default-terminal`, TERM_PROGRAM "zenk",
// TERM_PROGRAM_VERSION "0.2.0", ZENK (socket path, server pid, session id),
// the `-e` assignments, SHELL, ZENK_PANE ("%" and the pane id) and PWD; a
// later step overrides an earlier one, so an assignment can change TERM but
// never SHELL, ZENK_PANE or PWD. Profiles of other children (`for_run_shell`)
// differ as documented there.
//
// Thread-safety: plain values and synchronous functions; they read the
// process environment, current directory and /etc/passwd at call time and
// run under the caller's server-state lock.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zenk/core/environment/environment_store.hpp"
#include "zenk/proto/attach.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/pty/child_command.hpp"
#include "zenk/pty/plain_command.hpp"

namespace zenk::core::options {
class OptionStore;
}

namespace zenk::server {

inline constexpr std::string_view kTermProgram = "zenk";
inline constexpr std::string_view kTermProgramVersion = "0.2.0";
inline constexpr std::string_view kFallbackShell = "/bin/sh";

struct ShellCommandPlan {
    std::string program;
    std::vector<std::string> args;
    std::optional<std::string> arg0;

    friend bool operator==(const ShellCommandPlan&, const ShellCommandPlan&) = default;
};

// The ways of running one shell.
class ShellSpec {
public:
    explicit ShellSpec(std::string shell) : shell_(std::move(shell)) {}

    const std::string& shell() const { return shell_; }

    // The shell, "-c" and the command; no zeroth argument.
    ShellCommandPlan command_plan(std::string_view command) const;
    // The interactive login form: zeroth argument "-" and the shell's file
    // name (the whole path when it has none), no arguments.
    pty::ChildCommand interactive_child() const;
    // The shell-command form on a pseudo-terminal; no environment, directory
    // or size set yet.
    pty::ChildCommand command_child(std::string_view command) const;
    // The shell-command form as a plain process.
    pty::PlainCommand command_std_child(std::string_view command) const;

private:
    std::string shell_;
};

struct TerminalProfile {
    std::string working_directory;
    std::string shell;
    core::ProcessEnvironment environment;

    // A pane's child. `assignments` are "NAME=VALUE" texts (the -e values).
    static proto::Result<TerminalProfile> for_session(const core::EnvironmentStore& environment_store,
                                                      const core::options::OptionStore& options,
                                                      const proto::SessionName& session_name,
                                                      proto::SessionId session_id, std::string_view socket_path,
                                                      const std::optional<std::vector<std::string>>& assignments,
                                                      proto::PaneId pane_id,
                                                      const std::optional<std::string>& requested_directory);

    // Any other child. TERM, TERM_PROGRAM and TERM_PROGRAM_VERSION are set
    // only when `terminal` is true; ZENK's session field is the session id
    // as a signed 32-bit number (saturating) or -1 without a session; there
    // are no assignments and no ZENK_PANE.
    static proto::Result<TerminalProfile> for_run_shell(const core::EnvironmentStore& environment_store,
                                                        const core::options::OptionStore& options,
                                                        const std::optional<proto::SessionName>& session_name,
                                                        std::optional<proto::SessionId> session_id,
                                                        std::string_view socket_path, bool terminal,
                                                        const std::optional<std::string>& requested_directory);

    ShellSpec shell_spec() const { return ShellSpec(shell); }
    // The profile's shell running `command` on a pseudo-terminal; no
    // environment, directory or size set yet.
    pty::ChildCommand shell_child_command(std::string_view command) const;

    // The name a window gets from what it runs (see shell_program_name).
    std::optional<std::string> runtime_window_name(const std::optional<proto::ProcessCommand>& command) const;
    // As runtime_window_name, except that the interactive shell of a pane
    // profile is named "zenk" (TERM_PROGRAM exactly "zenk").
    std::optional<std::string> automatic_window_name(const std::optional<proto::ProcessCommand>& command) const;

    proto::attach::AttachShellCommand attach_shell_command(std::string command) const;

    friend bool operator==(const TerminalProfile&, const TerminalProfile&) = default;
};

// "NAME=VALUE" texts to a map, a later name replacing an earlier one. The
// first bad text fails the whole list: "environment assignment must be
// NAME=VALUE: {text}" or "environment assignment name must not be empty".
proto::Result<core::ProcessEnvironment> parse_environment_assignments(std::span<const std::string> assignments);

// The first existing directory of: the requested one (else the server's
// current directory), USERPROFILE, HOME, "/". A requested directory that does
// not exist is passed over without an error.
proto::Result<std::string> resolve_working_directory(const std::optional<std::string>& requested_directory);

// `default-shell` (for the session, else global) when not empty, else SHELL
// of `environment` when not empty, else the password database entry of the
// server's real user, else "/bin/sh". Never fails; the shell is not checked.
std::string resolve_shell_path(const core::options::OptionStore& options, const proto::SessionName* session_name,
                               const core::ProcessEnvironment& environment);

// The login shell of `uid` in the text of a password database: the first
// line whose third field is that uid and whose seventh field is not empty.
// Nothing when the text is not valid UTF-8 or no line qualifies.
std::optional<std::string> shell_from_password_database(std::string_view passwd, uid_t uid);

// The file name of a shell path, lossily decoded, without leading "-".
std::optional<std::string> shell_program_name(std::string_view shell);

// Starts a pane's program on a new pseudo-terminal of `cols` x `rows`, with
// exactly the profile's environment and directory: the interactive login
// shell when `command` is absent, the shell with "-c" for a shell text, the
// argument vector as is. Failures are SpawnFailed: "process command must not
// be empty", or "failed to spawn pane shell: " and the start's error.
proto::Result<pty::SpawnedPty> spawn_pane_process(std::uint16_t cols, std::uint16_t rows,
                                                  const TerminalProfile& profile,
                                                  const std::optional<proto::ProcessCommand>& command);

}  // namespace zenk::server

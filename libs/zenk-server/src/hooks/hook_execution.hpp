// Firing hooks: after a request (its inline hooks, then its after-command or
// command-error hook) and for lifecycle events, and the format values every
// hook run sees.
//
// Which hooks fire, against which target, in which order and before what is
// decided here. The hook's command texts are parsed here too (a text that
// does not parse, one naming no command included, fails like any hook
// command and runs nothing); the parsed commands go through the
// one seam `HookCommandRunner`, which the command queue provides. Until it
// is installed, hook commands are reported as not supported yet.
//
// Nothing here fails: a hook command that cannot run is reported as a
// diagnostic ("failed to execute hook command: {}") and the next one runs.
//
// Thread-safety: runs on the server's runtime; the state lock is taken only
// to select commands and compute targets, never while commands run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zenk/core/command_parser/parsed_commands.hpp"
#include "zenk/core/hooks/bindings.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/request.hpp"
#include "zenk/proto/response.hpp"
#include "hooks/hook_runtime.hpp"
#include "context/server_context.hpp"

namespace zenk::server {

// [("hook", name)].
HookFormatValues hook_only_format_values(proto::HookName hook);
// "hook", then with a command its arguments ("hook_arguments",
// "hook_argument_N") and flags ("hook_flag_X", "hook_flag_X_N").
HookFormatValues after_hook_format_values(proto::HookName hook, const core::command_parser::ParsedCommand* command);

// What one run of hook commands is given besides the commands.
struct HookCommandRun {
    std::uint32_t requester_pid = 0;
    std::optional<proto::Target> target;
    // Hooks disabled, the hook's format values current.
    HookRuntime hooks;
    std::string_view label;
};

// The seam to the command queue: runs a parsed command list to its end; the
// error is the first failing command's.
struct HookCommandRunner {
    std::function<boost::asio::awaitable<proto::Result<void>>(ServerContext, core::command_parser::ParsedCommands,
                                                              HookCommandRun)>
        run;
};

// Replaces the runner every later hook run uses.
void install_hook_command_runner(const ServerContext& handler, HookCommandRunner runner);

// Runs the commands one after another with hooks disabled; `label` names the
// source in diagnostics ("lifecycle", "inline", "after", "command-error").
boost::asio::awaitable<void> execute_hook_dispatches(ServerContext handler, std::uint32_t requester_pid,
                                                     std::vector<core::HookDispatch> dispatches,
                                                     std::optional<proto::Target> target, HookFormatValues values,
                                                     proto::HookName hook, std::string_view label, HookRuntime hooks);

// Looks the hook's commands up at `scope` and runs them; nothing while hooks
// are disabled.
boost::asio::awaitable<void> run_built_in_hook_dispatch(ServerContext handler, proto::ScopeSelector scope,
                                                        std::optional<proto::Target> target, HookFormatValues values,
                                                        proto::HookName hook, std::string_view label,
                                                        std::uint32_t requester_pid, HookRuntime hooks);

// A request's inline hooks, in queue order. `command` is the parsed command
// the request came from (none for a socket request). Gives the hooks that
// were fired, for `run_request_hooks`.
boost::asio::awaitable<std::vector<proto::HookName>> run_inline_hooks(
    ServerContext handler, std::vector<PendingInlineHook> pending, std::uint32_t requester_pid,
    const core::command_parser::ParsedCommand* command, HookRuntime hooks);

// The request's own hook: "command-error" for an error answer, else "after-"
// and the command name when that is a hook. Its target is what the answer
// or the request names, else the requester's current session. An after-hook
// among `fired_inline` (the request's inline hooks, which handlers such as
// new-window queue under the command's own after-hook) already ran for this
// request and is not fired again.
boost::asio::awaitable<void> run_request_hooks(ServerContext handler,
                                               const core::command_parser::ParsedCommand* command,
                                               const proto::Request& request, const proto::Response& response,
                                               std::uint32_t requester_pid, HookRuntime hooks,
                                               std::span<const proto::HookName> fired_inline = {});

// The command-error hook of a command that failed before reaching the
// dispatch (in the command queue): its target is `target`, else the current
// pane of the requester's session candidate.
boost::asio::awaitable<void> run_command_error_hook_for_parsed_command(
    ServerContext handler, std::optional<proto::Target> target, const core::command_parser::ParsedCommand& command,
    std::optional<proto::SessionName> candidate, std::uint32_t requester_pid, HookRuntime hooks);

}  // namespace zenk::server

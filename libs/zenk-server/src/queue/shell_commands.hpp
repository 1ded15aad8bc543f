// run-shell and if-shell: the steps they share with the shell runtime
// (queue/shell_runtime.hpp), the request forms the central dispatch calls,
// and if-shell inside a command list.
//
// A request runs for its requester's process id: the commands of a -C list
// and of an if-shell branch are checked and resolved as that process's.
// Only the start-up load, whose requester is the server itself, runs them as
// the server.
//
// With -b the work runs off the server's runtime on a few shared background
// threads (`shell::spawn_background_shared`), however many run at once;
// its output and errors go nowhere.
//
// Thread-safety: runs on the caller's task (the server's runtime or a
// background command thread); the state lock is held only while a profile is
// built or a text expanded, never while a child runs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response.hpp"
#include "context/server_context.hpp"
#include "hooks/hook_runtime.hpp"
#include "panes/terminal_profile.hpp"
#include "queue/command_queue_executor.hpp"
#include "queue/script_parsers.hpp"

namespace zenk::server::queue {

// The profile of a shell child for the target's session (none when the
// target or its session is missing), in `cwd`.
boost::asio::awaitable<proto::Result<TerminalProfile>> if_shell_profile(const ServerContext& handler,
                                                                        const std::optional<proto::Target>& target,
                                                                        const std::optional<std::string>& cwd);

// The text expanded as a format in the target's context (an empty context
// without one); no time formatting. `read_only`: for a read-only requester,
// without the environment. `hook_values`: those of the hook being run.
boost::asio::awaitable<proto::Result<std::string>> expand_shell_text(
    const ServerContext& handler, const std::optional<proto::Target>& target, std::string text, bool read_only,
    std::span<const std::pair<std::string, std::string>> hook_values = {});

// The run-shell request: its output bytes, or its error.
boost::asio::awaitable<proto::Result<std::string>> run_shell_task(ServerContext handler,
                                                                  proto::RunShellRequest request,
                                                                  std::uint32_t requester_pid, HookRuntime hooks);
boost::asio::awaitable<proto::Response> handle_run_shell(ServerContext handler, proto::RunShellRequest request,
                                                         std::uint32_t requester_pid, HookRuntime hooks);

// The if-shell request: the chosen list's output (none when nothing ran).
boost::asio::awaitable<proto::Result<std::string>> if_shell_task(ServerContext handler, proto::IfShellRequest request,
                                                                 std::uint32_t requester_pid, HookRuntime hooks);
boost::asio::awaitable<proto::Response> handle_if_shell(ServerContext handler, proto::IfShellRequest request,
                                                        std::uint32_t requester_pid, HookRuntime hooks);

// if-shell inside a command list: the chosen list inserted after it; with
// -b started in the background and nothing inserted.
boost::asio::awaitable<QueueCommandAction> execute_queued_if_shell(ServerContext handler, ParsedIfShellCommand command,
                                                                   QueueExecutionContext context,
                                                                   std::uint32_t requester_pid, HookRuntime hooks);

}  // namespace zenk::server::queue

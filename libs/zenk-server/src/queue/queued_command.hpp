// One step of the command queue: a queued text command parsed against the
// current server state and carried out.
//
// A command that becomes a request passes the access policy of its requester
// (a read-only client runs only what a read-only client may send), goes
// through the central dispatch and runs its inline and after-command or
// command-error hooks, exactly as a request from a connection. A command that
// fails before reaching the dispatch runs the command-error hook here.
//
// Thread-safety: runs on the queue's task; the state lock is held only for
// the parse.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zenk/core/command_parser/parsed_commands.hpp"
#include "zenk/proto/request.hpp"
#include "clients/requester_standing.hpp"
#include "hooks/hook_runtime.hpp"
#include "queue/queue_invocation.hpp"
#include "queue/command_queue_executor.hpp"
#include "context/server_context.hpp"
#include "handling/handle_outcome.hpp"

namespace zenk::server::queue {

// The step of one queued command, in pieces, so that the queue runs the
// common case (a request of a requester that may write, nobody holding the
// locks it takes) without a coroutine frame of its own: parse, then
// queued_request_if_ready, the dispatch (dispatch_request_if_free) and
// queued_request_action_if_done, awaiting finish_queued_request only when a
// hook is to run; every other command through execute_parsed_queued_command.
// The caller keeps `command` and `context` alive until the step ends.

// A queued command parsed against the server state, with what the parse read
// of its requester.
struct ParsedQueuedCommand {
    RequesterStanding requester;
    proto::Result<QueueInvocation> invocation;
};

// The parse without waiting: nothing when the requester's registries or the
// state are held (or the lock checks are on, see lock_if_free); the caller
// then awaits parse_queued_command.
std::optional<ParsedQueuedCommand> parse_queued_command_if_free(const ServerContext& handler,
                                                                const core::command_parser::ParsedCommand& command,
                                                                std::uint32_t requester_pid,
                                                                const QueueExecutionContext& context);
boost::asio::awaitable<ParsedQueuedCommand> parse_queued_command(ServerContext handler,
                                                                 const core::command_parser::ParsedCommand& command,
                                                                 std::uint32_t requester_pid,
                                                                 const QueueExecutionContext& context);

// A queued command's request on its way through the dispatch.
struct QueuedRequest {
    proto::Request request;
    proto::RequestKind kind{};
    // What the request's own hooks read once the dispatch has consumed it;
    // none while hooks are disabled.
    std::optional<proto::Request> for_hooks;
    // The inline hooks the dispatch's handlers queue.
    std::vector<PendingInlineHook> inline_hooks;
};

// The parsed request of a requester that may write, past its access policy:
// an error when the policy refuses it (the command fails, as on the socket,
// without a hook). Nothing for a parse error, a queue-only action or a
// read-only requester: execute_parsed_queued_command runs those.
std::optional<proto::Result<QueuedRequest>> queued_request_if_ready(ParsedQueuedCommand& parsed,
                                                                    const HookRuntime& hooks);

// After the dispatch of `request` with inline hooks captured into it: the
// command's action when no hook is to run and no control client moves;
// nothing otherwise (the caller then awaits finish_queued_request).
std::optional<QueueCommandAction> queued_request_action_if_done(const QueuedRequest& request,
                                                                HandleOutcome& outcome, bool control,
                                                                const HookRuntime& hooks);
boost::asio::awaitable<QueueCommandAction> finish_queued_request(ServerContext handler,
                                                                 const core::command_parser::ParsedCommand& command,
                                                                 QueuedRequest request, HandleOutcome outcome,
                                                                 std::uint32_t requester_pid, bool control,
                                                                 HookRuntime hooks);

// Every other parsed command: a parse error (its command-error hook runs),
// a read-only requester's request, the queue-only actions. `files`: what
// the run's loads have opened (a source-file counts its files there).
boost::asio::awaitable<QueueCommandAction> execute_parsed_queued_command(
    ServerContext handler, const core::command_parser::ParsedCommand& command, ParsedQueuedCommand parsed,
    std::uint32_t requester_pid, const QueueExecutionContext& context, bool control, HookRuntime hooks,
    SourceFileBudget& files);

// For a control client's queue: an attach answer moves the client to the
// answer's session; every other outcome becomes its action as is.
boost::asio::awaitable<QueueCommandAction> control_queue_action_from_outcome(ServerContext handler,
                                                                             proto::RequestKind kind,
                                                                             HandleOutcome outcome,
                                                                             std::uint32_t requester_pid,
                                                                             HookRuntime hooks);

}  // namespace zenk::server::queue

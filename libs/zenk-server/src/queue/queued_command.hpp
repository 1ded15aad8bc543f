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

#include <boost/asio/awaitable.hpp>

#include "zenk/core/command_parser/parsed_commands.hpp"
#include "zenk/proto/request.hpp"
#include "hooks/hook_runtime.hpp"
#include "queue/command_queue_executor.hpp"
#include "context/server_context.hpp"

namespace zenk::server {
struct HandleOutcome;
}

namespace zenk::server::queue {

boost::asio::awaitable<QueueCommandAction> execute_queued_command(ServerContext handler,
                                                                  core::command_parser::ParsedCommand command,
                                                                  std::uint32_t requester_pid,
                                                                  QueueExecutionContext context, bool control,
                                                                  HookRuntime hooks);

// For a control client's queue: an attach answer moves the client to the
// answer's session; every other outcome becomes its action as is.
boost::asio::awaitable<QueueCommandAction> control_queue_action_from_outcome(ServerContext handler,
                                                                             proto::RequestKind kind,
                                                                             HandleOutcome outcome,
                                                                             std::uint32_t requester_pid,
                                                                             HookRuntime hooks);

}  // namespace zenk::server::queue

// new-window inside a command list: parsed by the queue itself (its target
// resolved against the session store, its command words checked to be plain
// words) and carried out by the queue rather than the central dispatch, so a
// pending start-up configuration error never holds it back.
//
// Thread-safety: the parse runs under the caller's state lock; the execution
// runs on the queue's task and takes the locks it needs itself.
#pragma once

#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "zenk/core/command_parser/parsed_commands.hpp"
#include "zenk/core/target_find/target_resolution.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/request_records_session.hpp"
#include "hooks/hook_runtime.hpp"
#include "queue/command_queue_executor.hpp"
#include "context/server_context.hpp"

namespace zenk::server::queue {

// The queue form of new-window: the request it sends, target resolved.
struct QueuedNewWindow {
    proto::NewWindowRequest request;
};

proto::Result<QueuedNewWindow> parse_queued_new_window(core::command_parser::ParsedCommand command,
                                                       const core::SessionStore& sessions,
                                                       const core::target_find::TargetFindContext& context);

// Access policy, creation, then the inline hooks (after-new-window) or, on
// failure, the command-error hook.
boost::asio::awaitable<QueueCommandAction> execute_queued_new_window(ServerContext handler,
                                                                     core::command_parser::ParsedCommand command,
                                                                     QueuedNewWindow queued,
                                                                     std::uint32_t requester_pid, HookRuntime hooks);

}  // namespace zenk::server::queue

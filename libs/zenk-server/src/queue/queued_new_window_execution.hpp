// Carrying out the queue form of new-window (queued_new_window.hpp) on the
// queue's task.
//
// Thread-safety: runs on the queue's task and takes the locks it needs
// itself.
#pragma once

#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "context/server_context.hpp"
#include "hooks/hook_runtime.hpp"
#include "queue/command_queue_executor.hpp"
#include "queue/queued_new_window.hpp"

namespace zenk::server::queue {

// Access policy (for a read-only requester when `read_only_user` is given),
// creation, then the inline hooks (after-new-window) or, on failure, the
// command-error hook.
boost::asio::awaitable<QueueCommandAction> execute_queued_new_window(
    ServerContext handler, core::command_parser::ParsedCommand command, QueuedNewWindow queued,
    std::uint32_t requester_pid, std::optional<std::uint32_t> read_only_user, HookRuntime hooks);

}  // namespace zenk::server::queue

// Carrying out the queue form of split-window (queued_split_window.hpp) on
// the queue's task.
//
// Thread-safety: runs on the queue's task and takes the locks it needs
// itself.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>

#include "context/server_context.hpp"
#include "hooks/hook_runtime.hpp"
#include "queue/command_queue_executor.hpp"
#include "queue/queued_split_window.hpp"

namespace zenk::server::queue {

// Access policy, the split through the central dispatch, then its size and
// the selection of the former pane; the inline hooks and the request's
// after-split-window (or command-error) hook last.
boost::asio::awaitable<QueueCommandAction> execute_queued_split_window(
    ServerContext handler, const core::command_parser::ParsedCommand& command, QueuedSplitWindow queued,
    std::uint32_t requester_pid, std::optional<std::uint32_t> read_only_user, HookRuntime hooks);

}  // namespace zenk::server::queue

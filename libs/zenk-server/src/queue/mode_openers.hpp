// The queue commands that open a client mode: a tree chooser, a prompt (and
// the prompt history's commands), a menu or popup. The queue calls them
// from here; each is defined in the folder of its mode (chooser/, prompt/,
// overlays/), which comes after the queue.
//
// Thread-safety: coroutines on the server's runtime.
#pragma once

#include <cstdint>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "hooks/hook_runtime.hpp"
#include "mode_tree/mode_tree_state.hpp"
#include "queue/command_queue_executor.hpp"
#include "queue/overlay_parsers.hpp"
#include "queue/prompt_parsers.hpp"

namespace zenk::server {

class ServerContext;

namespace mode_tree_runtime {

// Opens the chooser of a chooser command issued by `requester` (or, when
// that is not an attached client, the first attached client). A requester
// that may only read (`read_only_user` its user) opens none on another
// user's client ("client is read-only"), shows it to its own user's clients
// of the session only, and its chooser's formats and commands keep its
// rights.
boost::asio::awaitable<proto::Result<void>> open_mode_tree(const ServerContext& server, ModeTreeLaunch launch,
                                                           std::uint32_t requester,
                                                           std::optional<std::uint32_t> read_only_user,
                                                           const HookRuntime& hooks);

}  // namespace mode_tree_runtime

namespace prompt {

// show-prompt-history prints the history of one kind or of all four;
// clear-prompt-history empties them and prints nothing. Clearing is a change
// to every user's history: a requester that may only read is refused.
boost::asio::awaitable<queue::QueueCommandAction> execute_queued_prompt_history(const ServerContext& handler,
                                                                                queue::PromptHistoryAction action,
                                                                                bool read_only);

// command-prompt and confirm-before in a command list: the prompt texts,
// the template and the parse-time values are made for the command's target
// (its context's, else the requester's session's active pane), then the
// prompt opens. A background prompt, a control client or a client that
// already shows a prompt lets the list go on at once; otherwise the list
// waits for the prompt and the commands entered are inserted after it.
boost::asio::awaitable<queue::QueueCommandAction> execute_queued_command_prompt(
    const ServerContext& handler, queue::ParsedCommandPromptCommand command, const queue::QueueExecutionContext& context,
    std::uint32_t requester_pid);
boost::asio::awaitable<queue::QueueCommandAction> execute_queued_confirm_before(
    const ServerContext& handler, queue::ParsedConfirmBeforeCommand command, const queue::QueueExecutionContext& context,
    std::uint32_t requester_pid);

}  // namespace prompt

// `current_target` is the queue's; `requester` the client on whose behalf
// the command runs (menu choices run for it too). `read_only_user`: the
// requester may only read (as that user); it opens nothing on another
// user's client ("client is read-only"), its formats see no environment,
// and its menu's choices keep its rights, also after it has gone.
boost::asio::awaitable<proto::Result<void>> execute_queued_overlay(const ServerContext& server,
                                                                   queue::OverlayQueueCommand command,
                                                                   std::optional<proto::Target> current_target,
                                                                   std::uint32_t requester,
                                                                   std::optional<std::uint32_t> read_only_user);

}  // namespace zenk::server

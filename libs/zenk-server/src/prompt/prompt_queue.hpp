// The queue's side of the prompts: show-prompt-history and
// clear-prompt-history in a command list, and the outcome of a prompt a
// command list waited for.
//
// Thread-safety: runs on the queue's task; the prompt history lock is held
// for one step only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "context/server_context.hpp"
#include "format_runtime/runtime_format_context.hpp"
#include "prompt/prompt_state.hpp"
#include "queue/command_queue_executor.hpp"
#include "queue/prompt_parsers.hpp"

namespace zenk::server::prompt {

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

// The name shown for a template: ":" without one; else the first command's
// name of the block or of `template_text` (a text template as it will run),
// or that text itself when it names no command.
std::string command_prompt_default_label(const std::optional<queue::CommandListArgument>& command_template,
                                         std::string_view template_text);

// The prompts text split at every comma into fields, the k-th input piece
// with the k-th prompt; each piece expanded as a format, each prompt with one
// space added when `add_space`.
std::vector<PromptField> render_split_prompt_fields(std::string_view prompts, const std::optional<std::string>& inputs,
                                                    bool add_space, const RuntimeFormatContext& context);

// The commands entered at a prompt run right after the prompt command, in
// their context; a parse error is the command's error and the group goes on.
queue::QueueCommandAction prompt_queue_action_from_result(PromptQueueResult result);

}  // namespace zenk::server::prompt

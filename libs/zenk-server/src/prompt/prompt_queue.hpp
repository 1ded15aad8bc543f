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
#include "queue/mode_openers.hpp"
#include "queue/prompt_parsers.hpp"

namespace zenk::server::prompt {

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

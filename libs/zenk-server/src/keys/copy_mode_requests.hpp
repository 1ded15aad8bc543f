// Copy mode on the server: entering and leaving it (the copy-mode request,
// commands::copy_mode), one named copy-mode command run on a pane with its
// outcome carried out (leaving, a paste buffer, a shell command's input),
// send-keys -X, and the built-in keys of an attached client in copy mode
// with the search prompt of the vi keys "/" and "?".
//
// Locks are taken one at a time (attach registry, server state, the pane's
// transcript) and none is held across a suspension point, so every step
// looks again: the pane may leave copy mode or go away in between.
//
// A client without write access (read-only access or the read-only flag)
// may move, search and leave, but not hand text out of the copy: the
// copy-*, pipe* and append-selection* commands are refused "client is
// read-only" before anything changes, whoever runs them.
//
// Defined in commands/ (copy_mode_requests.cpp, copy_mode_pipe.cpp) and
// declared here, below the key dispatch and the attach tasks that run copy
// mode's commands and keys.
//
// Thread-safety: runs on the server's runtime.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "copy_mode/copy_mode_command.hpp"
#include "hooks/hook_runtime.hpp"
#include "prompt/prompt_answers.hpp"
#include "client_modes/prompt_input_event.hpp"
#include "zenk/async/oneshot.hpp"
#include "zenk/core/keys/key_code.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/proto/response.hpp"

namespace zenk::server {

class ServerContext;

namespace copy_mode_requests {

// Runs `name` with `words` on the pane up to `repeat` times (at most
// kMaxRepeatCount; a count set with set_copy_mode_count stands for a
// `repeat` of one, and is used up either way), stopping after a repetition that left copy mode or moved
// nothing; each transfer is stored and piped before the next repetition. "pane is not in copy mode" when the slot holds
// no copy-mode state; engine, store and pipe errors unchanged (what earlier
// repetitions did stays done). PaneModeChanged when copy mode was left;
// the session's clients are redrawn after every success.
boost::asio::awaitable<proto::Result<void>> execute_copy_mode_command(const ServerContext& server,
                                                                      std::uint32_t client, proto::PaneTarget target,
                                                                      std::string name, std::vector<std::string> words,
                                                                      std::uint64_t repeat, HookRuntime hooks);

// send-keys -N without keys on a pane in copy mode: the count for the
// pane's next copy-mode command that has none of its own. "pane is not in
// copy mode" otherwise.
boost::asio::awaitable<proto::Result<void>> set_copy_mode_count(const ServerContext& server, proto::PaneTarget target,
                                                                std::uint64_t count);

// send-keys -X: the first key word names the command, the rest are its
// arguments; the count applies when greater than 1.
boost::asio::awaitable<proto::Response> handle_send_keys_copy_mode(const ServerContext& server, std::uint32_t client,
                                                                   proto::PaneTarget target,
                                                                   std::optional<std::uint64_t> repeat,
                                                                   std::vector<std::string> keys, HookRuntime hooks);

// Stores a transfer's text (when it names a buffer) and then pipes it to its
// command (when it has a non-empty one). Copy mode writes no clipboard.
boost::asio::awaitable<proto::Result<void>> apply_copy_mode_transfer(const ServerContext& server,
                                                                     CopyModeTransfer transfer,
                                                                     const CopyModeCommandContext& context,
                                                                     HookRuntime hooks);

// Runs `command` with `shell` -c in `cwd` (when given), writes `data` to its
// standard input, closes it and waits for the command; it must exit with
// status 0. Dropping the operation kills and reaps the command.
boost::asio::awaitable<proto::Result<void>> run_pipe_command(std::string command, std::string data,
                                                             std::string shell, std::optional<std::string> cwd);

// ---- The search prompt of the vi keys "/" and "?" ----

// What a command prompt opened to hand its answers back gives.
using PromptQueueResult = prompt::PromptAnswers;

struct CommandPromptRequest {
    std::uint32_t client = 0;
    std::string prompt;
    std::string initial_text;
    std::string template_text;
};

// Opens a command prompt on an attached client whose answers come back
// through the receiver (when one is given) instead of the template being
// run.
using CommandPromptStarter =
    std::function<boost::asio::awaitable<proto::Result<std::optional<async::OneShotReceiver<PromptQueueResult>>>>(
        const ServerContext&, CommandPromptRequest)>;
// The search prompt on the client's status line (its history is the search
// history); no receiver when the client shows another prompt already.
CommandPromptStarter attached_command_prompt();

// Starts the task that waits for the prompt and searches the pane for the
// first answer, exactly as typed (an empty answer or a cancelled prompt
// searches nothing; the search's errors are dropped).
void start_copy_mode_search_prompt(const boost::asio::any_io_executor& executor, const ServerContext& server, std::uint32_t client, proto::PaneTarget target,
                                   bool forward, async::OneShotReceiver<PromptQueueResult> receiver);

// A key of an attached client whose input pane is `target`: true when copy
// mode took it (the pane is in copy mode and the key is one of its
// built-in keys), false when it goes on to the key tables, as does a `key`
// whose copy-mode binding the user replaced.
boost::asio::awaitable<proto::Result<bool>> handle_attached_copy_mode_key_event(
    const ServerContext& server, std::uint32_t client, proto::PaneTarget target, PromptInputEvent event,
    std::optional<core::keys::KeyCode> key, const CommandPromptStarter& prompts);

}  // namespace copy_mode_requests

}  // namespace zenk::server

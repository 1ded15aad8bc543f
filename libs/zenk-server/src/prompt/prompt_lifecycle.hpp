// Opening a prompt on an attached client, ending it, and running what it
// produced.
//
// A client has at most one prompt; a second one is dropped and its opener
// does not wait. A prompt's outcome goes to a command list that waits for
// it (the entered commands are inserted after the prompt command), or, for
// a background prompt, its commands run on a thread of their own
// ("zenk-prompt-fin"); the runs of an incremental prompt go, in order, to
// one worker at a time ("zenk-prompt-inc"). A client that goes away drops
// its prompt, and whoever waited sees its channel closed.
//
// Thread-safety: the attach registry lock guards the prompt slot, the
// prompt history lock the history; neither is held while a command runs,
// and the state lock is never taken together with either.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zenk/async/oneshot.hpp"
#include "zenk/proto/error.hpp"
#include "context/server_context.hpp"
#include "client_modes/prompt_input_event.hpp"
#include "prompt/prompt_state.hpp"

namespace zenk::server::prompt {

// Whether the opener waits, and what for.
struct PromptStartOutcome {
    std::optional<async::OneShotReceiver<PromptQueueResult>> wait;
};

// "can't find client: {target}" (a message error) for a -t that names no
// client; "attached client disappeared" when the client went before the
// prompt was installed; "client is read-only" when the plan's context runs
// with a read-only user's rights and the client is another user's. A
// control client takes no prompt: nothing opens and nobody waits. The
// prompt's commands run in the plan's context, with its rights.
boost::asio::awaitable<proto::Result<PromptStartOutcome>> start_command_prompt(const ServerContext& handler,
                                                                               CommandPromptPlan plan);
boost::asio::awaitable<proto::Result<PromptStartOutcome>> start_confirm_before(const ServerContext& handler,
                                                                               ConfirmBeforePlan plan);
// A command prompt whose answers come back to the opener instead of running
// its template (copy-mode searches): the receiver, or none when no prompt
// opened. A cancelled prompt closes the channel without a value.
boost::asio::awaitable<proto::Result<std::optional<async::OneShotReceiver<PromptAnswers>>>>
start_answer_prompt(const ServerContext& handler, CommandPromptPlan plan);

// Stores the prompt in the client's slot and draws it: false when the client
// already has one (the new one is dropped).
boost::asio::awaitable<proto::Result<bool>> install_prompt(const ServerContext& handler, std::uint32_t client,
                                                           ClientPromptState state);

boost::asio::awaitable<bool> client_prompt_active(const ServerContext& handler, std::uint32_t client);

// True while the client's prompt edits a line of text (not a single key, a
// key name, a count or a yes-or-no answer).
boost::asio::awaitable<bool> client_prompt_edits_text(const ServerContext& handler, std::uint32_t client);

// What one input event did to a client's prompt.
struct ClientPromptEvent {
    PromptAction action;
    // Taken out of the slot when the event ended the prompt: hand it to
    // finish_prompt.
    std::optional<FinishedPrompt> finished;
};

// Applies the event to the client's prompt under the attach registry lock
// and then the prompt history lock (reading word-separators and
// prompt-history-limit first); none when the client has no prompt.
boost::asio::awaitable<std::optional<ClientPromptEvent>> process_client_prompt_event(const ServerContext& handler,
                                                                                     std::uint32_t client,
                                                                                     PromptInputEvent event);

// What the attached-input path does with a key after the prompt saw it.
struct PromptKeyOutcome {
    // False when the client has no prompt: the key was not taken.
    bool taken = false;
    // The key also goes on to the key tables (PromptAction::pass_on); what
    // the prompt ran has run.
    bool pass_on = false;
    explicit operator bool() const { return taken; }
};

// The whole step for the attached-input path: process the event, then end
// the prompt, start its run or redraw it, as the action asks.
boost::asio::awaitable<PromptKeyOutcome> handle_client_prompt_event(const ServerContext& handler,
                                                                    std::uint32_t client, PromptInputEvent event);

// Ends the client's open prompt, if any, as cancelled.
boost::asio::awaitable<void> cancel_client_prompt(const ServerContext& handler, std::uint32_t client);

// Redraws the client without the prompt and sends the outcome where it goes.
// A numeric prompt runs its command here, unless the command waits for an
// answer of its own: the keys typed after the count come after it.
boost::asio::awaitable<void> finish_prompt(const ServerContext& handler, FinishedPrompt finished);

// The template with the answers substituted, parsed with the global
// environment (none for a read-only requester, `read_only`) and the
// parse-time values; a parse error as a server error.
boost::asio::awaitable<proto::Result<core::command_parser::ParsedCommands>> parse_prompt_commands(
    const ServerContext& handler, std::string_view template_text, const std::vector<std::string>& answers,
    const ParseTimeValues& values, bool read_only);

// Parses the run and hands it to the prompt's worker; nobody waits for it.
boost::asio::awaitable<void> dispatch_prompt_commands(const ServerContext& handler, PromptDispatch dispatch);

}  // namespace zenk::server::prompt

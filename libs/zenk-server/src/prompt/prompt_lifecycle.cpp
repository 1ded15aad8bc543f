/*
 * Opens prompts on attached clients, feeds them input events and routes what they end with. The
 * start functions resolve a client, build a ClientPromptState around the sending half of a
 * one-shot channel and install it in the client's slot. Input events then reach
 * process_client_prompt_event, which takes the state out of the slot once an event finalizes it,
 * and finish_prompt sends the result down the channel or runs the commands itself. Runs made while
 * a prompt is open go through its lane instead. The slot lives in an attach registry entry, so an
 * entry is looked up again after the lock was released, not kept.
 */
#include "prompt/prompt_lifecycle.hpp"

#include <limits>
#include <memory>
#include <utility>

#include "zenk/core/command_parser/command_parser.hpp"
#include "zenk/core/command_parser/environment_store_source.hpp"
#include "clients/input_hold.hpp"
#include "client_modes/client_mode_stack.hpp"
#include "clients/client_registries.hpp"
#include "clients/client_runtime.hpp"
#include "clients/client_targets.hpp"
#include "context/async_guarded.hpp"
#include "diagnostics/diagnostics.hpp"
#include "overlays/command_output_popup.hpp"
#include "queue/prompt_parsers.hpp"
#include "queue/shell_runtime.hpp"
#include "state/server_state.hpp"
#include "prompt/prompt_client_state.hpp"
#include "views/attach_refresh.hpp"

namespace zenk::server::prompt {

namespace asio = boost::asio;
using core::command_parser::ParsedCommands;

namespace {

// Thread names stay within the 15 bytes the system keeps.
constexpr const char* kPromptFinishThread = "zenk-prompt-fin";
// This name is exactly 15 characters long, so it cannot grow.
constexpr const char* kPromptDispatchThread = "zenk-prompt-inc";
// Used when word-separators does not resolve for the session. The underscore is not in it, so
// foo_bar stays one word while foo-bar splits at the hyphen.
constexpr std::string_view kWordSeparatorsFallback = "!\"#$%&'()*+,-./:;<=>?@[\\]^`{|}~";

// Saturates at the largest value instead of wrapping to 0, so a later count is never smaller than
// an earlier one.
std::uint64_t prompt_counter_bump(std::uint64_t value) {
    return value == std::numeric_limits<std::uint64_t>::max() ? value : value + 1;
}

// The client the prompt goes to: none for a control client (it takes no
// prompt).
asio::awaitable<proto::Result<std::optional<std::uint32_t>>> prompt_client(const ServerContext& handler,
                                                                           std::string_view command,
                                                                           const std::optional<std::string>& target,
                                                                           std::uint32_t current) {
    // A view into the caller's string: the plan that owns it has to stay alive, unmoved, until the
    // lookup has returned.
    std::optional<std::string_view> written;
    if (target) written = *target;
    auto client = co_await resolve_target_managed_client(handler, command, written, current);
    if (!client) {
        proto::ZenkError error = std::move(client).error();
        // Changes the kind of the error and keeps its text; other lookup errors pass through with
        // the kind they had.
        if (error.text().starts_with("can't find client: ")) error = proto::ZenkError::message(error.text());
        co_return std::unexpected(std::move(error));
    }
    // The empty optional is a success, distinct from the error above: the start functions answer
    // it with an outcome that has no receiver.
    if (client->kind == ManagedClient::Kind::Control) co_return std::optional<std::uint32_t>{};
    co_return std::optional<std::uint32_t>{client->id};
}

// What the commands print and how they fail is shown to the prompt's client,
// as for a key binding. Off the client's attach task a prompt they open may
// be waited for; in it, not.
asio::awaitable<void> run_prompt_commands(ServerContext handler, ParsedCommands commands,
                                          queue::QueueExecutionContext context, std::uint32_t client,
                                          bool in_attach_task) {
    // The context came in by value, so the flag is set on this run's own copy.
    context.in_attach_task = in_attach_task;
    // Copied out first, because the context is moved into the queue run below and the display of
    // the results still needs the target.
    std::optional<proto::Target> target = context.current_target;
    queue::QueueRunResult run =
        co_await queue::execute_command_queue(handler, client, std::move(commands), std::move(context), false);
    co_await show_client_command_results(handler, client, std::move(target), std::move(run));
}

// Takes the lane's runs in order until none is left.
asio::awaitable<void> drain_prompt_dispatch_lane(ServerContext handler, std::shared_ptr<PromptDispatchLane> lane) {
    for (;;) {
        // Declared outside the locked block so that the run outlives the lock and can be executed
        // after it.
        std::optional<PromptDispatchLane::Run> run;
        {
            // The guard's scope ends before the co_await below. Held across it, the mutex would
            // block whoever adds a run to the lane for as long as the commands take.
            std::lock_guard lock(lane->mutex);
            if (lane->pending.empty()) {
                // Cleared under the same lock that saw the queue empty. A dispatcher therefore
                // either pushed before this check, and its run is taken here, or comes after it,
                // finds the flag false and starts a new worker; no run is left without one.
                lane->worker_running = false;
                co_return;
            }
            // Moved out before pop_front, which destroys the element.
            run.emplace(std::move(lane->pending.front()));
            lane->pending.pop_front();
        }
        (void)co_await queue::execute_parsed_commands(handler, run->client, std::move(run->commands),
                                                      std::move(run->context));
    }
}

// Installs a new prompt for the plan's client; the outcome's receiver is
// the one made for `completion`, handed back only when installed.
template <typename Receiver>
asio::awaitable<proto::Result<std::optional<Receiver>>> open_prompt(const ServerContext& handler,
                                                                    std::uint32_t client, ClientPromptState state,
                                                                    std::optional<Receiver> receiver) {
    // Asked for before the state is moved into the slot, but dispatched only after the install
    // succeeded, so a prompt that was refused runs nothing.
    std::optional<PromptDispatch> initial = state.initial_incremental_dispatch();
    auto installed = co_await install_prompt(handler, client, std::move(state));
    if (!installed) co_return std::unexpected(std::move(installed).error());
    // The slot was taken. The new state is gone with its sender, so the receiver is dropped too;
    // handing it back would make the opener wait for a prompt nobody sees.
    if (!*installed) co_return std::optional<Receiver>{};
    // This waits only for the parse and the hand-over to the lane, not for the commands
    // themselves.
    if (initial) co_await dispatch_prompt_commands(handler, std::move(*initial));
    // Already empty for a background prompt, so its opener cannot tell an installed prompt from a
    // refused one.
    co_return std::move(receiver);
}

}  // namespace

// Resolves the client and checks the requester's rights before it creates anything, so an early
// error leaves neither a channel nor a filled slot. The sender travels inside the state and comes
// back out in finish_prompt; the receiver goes to the opener.
asio::awaitable<proto::Result<PromptStartOutcome>> start_command_prompt(const ServerContext& handler,
                                                                        CommandPromptPlan plan) {
    auto client = co_await prompt_client(handler, "command-prompt", plan.target_client, plan.current_client);
    if (!client) co_return std::unexpected(std::move(client).error());
    if (!*client) co_return PromptStartOutcome{};
    if (auto own = co_await check_read_only_overlay_client(handler, **client, plan.context.read_only_user); !own) {
        co_return std::unexpected(std::move(own).error());
    }
    const bool background = plan.background;
    // Keeps its default for a background prompt: finish_prompt then finds no sender in it and runs
    // the commands itself.
    PromptCompletion completion;
    std::optional<async::OneShotReceiver<PromptQueueResult>> receiver;
    if (!background) {
        auto [sender, waiting] = async::oneshot<PromptQueueResult>();
        completion = std::move(sender);
        receiver.emplace(std::move(waiting));
    }
    ClientPromptState state = ClientPromptState::new_command(std::move(plan), std::move(completion), **client);
    auto opened = co_await open_prompt(handler, **client, std::move(state), std::move(receiver));
    if (!opened) co_return std::unexpected(std::move(opened).error());
    co_return PromptStartOutcome{std::move(*opened)};
}

// Takes the same steps as start_command_prompt with a confirmation state. The completion carries
// the same PromptQueueResult, so finish_prompt and the waiting queue treat both kinds alike.
asio::awaitable<proto::Result<PromptStartOutcome>> start_confirm_before(const ServerContext& handler,
                                                                        ConfirmBeforePlan plan) {
    auto client = co_await prompt_client(handler, "confirm-before", plan.target_client, plan.current_client);
    if (!client) co_return std::unexpected(std::move(client).error());
    if (!*client) co_return PromptStartOutcome{};
    if (auto own = co_await check_read_only_overlay_client(handler, **client, plan.context.read_only_user); !own) {
        co_return std::unexpected(std::move(own).error());
    }
    PromptCompletion completion;
    std::optional<async::OneShotReceiver<PromptQueueResult>> receiver;
    if (!plan.background) {
        auto [sender, waiting] = async::oneshot<PromptQueueResult>();
        completion = std::move(sender);
        receiver.emplace(std::move(waiting));
    }
    ClientPromptState state = ClientPromptState::new_confirm(std::move(plan), std::move(completion), **client);
    auto opened = co_await open_prompt(handler, **client, std::move(state), std::move(receiver));
    if (!opened) co_return std::unexpected(std::move(opened).error());
    co_return PromptStartOutcome{std::move(*opened)};
}

asio::awaitable<proto::Result<std::optional<async::OneShotReceiver<PromptAnswers>>>>
start_answer_prompt(const ServerContext& handler, CommandPromptPlan plan) {
    using Receiver = async::OneShotReceiver<PromptAnswers>;
    auto client = co_await prompt_client(handler, "command-prompt", plan.target_client, plan.current_client);
    if (!client) co_return std::unexpected(std::move(client).error());
    if (!*client) co_return std::optional<Receiver>{};
    auto [sender, waiting] = async::oneshot<PromptAnswers>();
    PromptCompletion completion = std::move(sender);
    ClientPromptState state = ClientPromptState::new_command(std::move(plan), std::move(completion), **client);
    co_return co_await open_prompt(handler, **client, std::move(state), std::optional<Receiver>(std::move(waiting)));
}

// Tests the slot and fills it under one hold of the registry lock, so two openers racing for the
// same client cannot both find it empty.
asio::awaitable<proto::Result<bool>> install_prompt(const ServerContext& handler, std::uint32_t client,
                                                    ClientPromptState state) {
    proto::SessionName session;
    {
        auto registry = co_await handler.attached_clients().lock();
        ActiveAttach* entry = registry->find_mut(client);
        // The client was resolved earlier, without this lock being held since, so it may have
        // detached in the meantime.
        if (entry == nullptr) co_return std::unexpected(proto::ZenkError::server("attached client disappeared"));
        if (prompt_slot(*entry).prompt) co_return false;
        prompt_slot(*entry).prompt = std::make_shared<ClientPromptState>(std::move(state));
        prompt_slot(*entry).prompt_counter = prompt_counter_bump(prompt_slot(*entry).prompt_counter);
        // The keys typed after the binding that opened it are its own.
        input_hold::release_input_hold(*entry);
        // Copied while the lock is held: the entry pointer must not be used once the guard is
        // gone, and the redraw happens after that.
        session = entry->session_name;
    }
    co_await refresh_attached_client(handler, session, client);
    co_return true;
}

// A client that is gone counts as one without a prompt. The answer is a snapshot: the slot may
// change as soon as the lock is released, so install_prompt makes its own test.
asio::awaitable<bool> client_prompt_active(const ServerContext& handler, std::uint32_t client) {
    auto registry = co_await handler.attached_clients().lock();
    const ActiveAttach* entry = registry->find(client);
    co_return entry != nullptr && prompt_slot(*entry).prompt != nullptr;
}

asio::awaitable<bool> client_prompt_edits_text(const ServerContext& handler, std::uint32_t client) {
    auto registry = co_await handler.attached_clients().lock();
    const ActiveAttach* entry = registry->find(client);
    if (entry == nullptr || prompt_slot(*entry).prompt == nullptr) co_return false;
    const ClientPromptState& prompt = *prompt_slot(*entry).prompt;
    namespace modes = queue::prompt_mode;
    const std::uint8_t current = prompt.mode();
    // Works by exclusion: whatever is neither a confirmation nor one of these three modes counts
    // as text editing, and so would a mode added later.
    co_return !prompt.is_confirmation() && current != modes::kSingleKey && current != modes::kNumeric &&
        current != modes::kKey;
}

// Looks the prompt up twice. The first pass only learns the session name, which the option lookup
// needs; the options are then read under the state lock alone, and the second pass applies the
// event. Merging the passes would nest the state lock inside the registry lock.
asio::awaitable<std::optional<ClientPromptEvent>> process_client_prompt_event(const ServerContext& handler,
                                                                              std::uint32_t client,
                                                                              PromptInputEvent event) {
    std::optional<proto::SessionName> session;
    {
        auto registry = co_await handler.attached_clients().lock();
        const ActiveAttach* entry = registry->find(client);
        if (entry == nullptr || prompt_slot(*entry).prompt == nullptr) co_return std::nullopt;
        session = entry->session_name;
    }
    std::string separators(kWordSeparatorsFallback);
    std::size_t limit = PromptHistoryStore::kDefaultLimit;
    {
        auto state = co_await handler.state().lock();
        // Word separators are resolved for the client's session, the history limit below without
        // one, because the history is shared by the whole server.
        if (auto value = state->options.resolve(&*session, core::options::OptionName::WordSeparators)) {
            separators = std::string(*value);
        }
        if (auto value = state->options.resolve(nullptr, core::options::OptionName::PromptHistoryLimit)) {
            limit = prompt_history_limit_from_option(*value);
        }
    }
    auto registry = co_await handler.attached_clients().lock();
    ActiveAttach* entry = registry->find_mut(client);
    // Checked again because the registry was unlocked while the options were read: the client may
    // have detached or its prompt ended in that gap.
    if (entry == nullptr || prompt_slot(*entry).prompt == nullptr) co_return std::nullopt;
    ClientPromptEvent result;
    {
        // Nested inside the registry lock. Code that needs both has to take them in this order, or
        // two tasks can block each other.
        auto history = co_await handler.prompt_history().lock();
        result.action = process_prompt_event(*prompt_slot(*entry).prompt, event, *history, separators, limit);
    }
    if (result.action.finalize) {
        // Emptied under the same lock that applied the event, so no second event reaches a
        // finished prompt and the slot is free again when its command opens another one.
        std::shared_ptr<ClientPromptState> taken = std::move(prompt_slot(*entry).prompt);
        prompt_slot(*entry).prompt.reset();
        // Read before into_finished consumes the state.
        const bool numeric = taken->mode() == queue::prompt_mode::kNumeric;
        result.finished = ClientPromptState::into_finished(std::move(*taken), *result.action.finalize);
        result.finished->runs_before_next_key = numeric;
    }
    co_return result;
}

// Runs the slow steps after process_client_prompt_event has returned and its locks are released.
// The order is fixed: an ended prompt goes to finish_prompt alone; otherwise the run is queued
// first and the redraw follows.
asio::awaitable<PromptKeyOutcome> handle_client_prompt_event(const ServerContext& handler, std::uint32_t client,
                                                             PromptInputEvent event) {
    auto processed = co_await process_client_prompt_event(handler, client, std::move(event));
    if (!processed) co_return PromptKeyOutcome{};
    // Returns without looking at dispatch or redraw, since finish_prompt redraws the client
    // itself. This is also the one path that reports pass_on: a prompt that stays open keeps the
    // key.
    if (processed->finished) {
        co_await finish_prompt(handler, std::move(*processed->finished));
        co_return PromptKeyOutcome{true, processed->action.pass_on};
    }
    if (processed->action.dispatch) co_await dispatch_prompt_commands(handler, std::move(*processed->action.dispatch));
    if (processed->action.redraw) {
        std::optional<proto::SessionName> session;
        {
            auto registry = co_await handler.attached_clients().lock();
            // A client that left in the meantime yields no session, and the redraw is skipped.
            if (const ActiveAttach* entry = registry->find(client)) session = entry->session_name;
        }
        if (session) co_await refresh_attached_client(handler, *session, client);
    }
    co_return PromptKeyOutcome{true, false};
}

// Empties the slot as a finalizing event would, then ends the prompt through finish_prompt, so
// that a waiting opener is released too.
asio::awaitable<void> cancel_client_prompt(const ServerContext& handler, std::uint32_t client) {
    std::shared_ptr<ClientPromptState> taken;
    {
        auto registry = co_await handler.attached_clients().lock();
        ActiveAttach* entry = registry->find_mut(client);
        if (entry == nullptr || prompt_slot(*entry).prompt == nullptr) co_return;
        taken = std::move(prompt_slot(*entry).prompt);
        prompt_slot(*entry).prompt.reset();
    }
    // Runs after the guard's scope, because finish_prompt locks the registry itself and would
    // otherwise wait for this function.
    auto finished = ClientPromptState::into_finished(std::move(*taken), PromptFinalize::cancel());
    co_await finish_prompt(handler, std::move(finished));
}

// Redraws, then chooses one destination in a fixed order: the answers channel, the cancelled case,
// a run in place, the waiting queue, and last a background thread. Each branch returns, so an
// outcome is delivered once.
asio::awaitable<void> finish_prompt(const ServerContext& handler, FinishedPrompt finished) {
    std::optional<proto::SessionName> session;
    {
        auto registry = co_await handler.attached_clients().lock();
        if (const ActiveAttach* entry = registry->find(finished.client)) session = entry->session_name;
    }
    // The slot is already empty at this point, so the prompt disappears from the screen before its
    // command prints anything.
    if (session) co_await refresh_attached_client(handler, *session, finished.client);

    if (auto* answers = std::get_if<async::OneShotSender<PromptAnswers>>(&finished.completion)) {
        // A cancelled prompt closes the channel without a value.
        if (finished.command) {
            (void)std::move(*answers).send(PromptAnswers{std::move(finished.answers)});
        }
        co_return;
    }
    // Null for a background prompt, which has no one waiting.
    auto* waiting = std::get_if<async::OneShotSender<PromptQueueResult>>(&finished.completion);
    // No command means the prompt was cancelled. A waiting queue still gets an empty result, which
    // prompt_queue_action_from_result turns into a plain continuation.
    if (!finished.command) {
        if (waiting != nullptr) (void)std::move(*waiting).send(PromptQueueResult{{}, std::nullopt, {}});
        co_return;
    }
    // A pane killed from a prompt may be the origin of a mode on the client
    // (its tree chooser): such modes close first.
    if (prompt_accept_should_dismiss_mode_tree(finished)) {
        co_await client_modes::close_modes_before_pane_kill(handler, finished.client);
    }
    auto parsed = co_await parse_prompt_commands(handler, *finished.command, finished.answers, finished.values,
                                                 finished.context.read_only_user.has_value());
    // A list that waits for an answer is not run here: the keys that would answer it are read by
    // this same task, which would then wait for itself. It falls through to the paths below.
    if (parsed && finished.runs_before_next_key && !queue::waits_for_answer(*parsed)) {
        // The keys typed after the prompt are read once this has run, here
        // in the client's own task; a list that waited for the prompt goes
        // on with nothing left to run.
        co_await run_prompt_commands(handler, std::move(*parsed), std::move(finished.context), finished.client, true);
        // Sent without the commands, which have just run; passing them on would run them a second
        // time.
        if (waiting != nullptr) (void)std::move(*waiting).send(PromptQueueResult{{}, std::nullopt, {}});
        co_return;
    }
    // A parse error travels in the result as well, so the waiting command list reports it and not
    // this function.
    if (waiting != nullptr) {
        if (!parsed) {
            (void)std::move(*waiting).send(PromptQueueResult{{}, std::nullopt, std::unexpected(parsed.error())});
        } else {
            (void)std::move(*waiting).send(PromptQueueResult{std::move(*parsed), std::move(finished.context), {}});
        }
        co_return;
    }
    // Nobody waits for a background prompt, so its parse error is shown to the client directly.
    if (!parsed) {
        queue::QueueRunResult failed{{}, {}, std::unexpected(std::move(parsed).error())};
        co_await show_client_command_results(handler, finished.client, std::nullopt, std::move(failed));
        co_return;
    }
    // Only creates the coroutine; its body starts on the new thread. It takes the handler by value
    // because this function, which holds just a reference, returns before the commands are done.
    auto work = run_prompt_commands(handler, std::move(*parsed), std::move(finished.context), finished.client, false);
    auto started = shell::spawn_background_async(kPromptFinishThread, std::move(work));
    if (!started) diag_warn(started.error().message());
}

asio::awaitable<proto::Result<ParsedCommands>> parse_prompt_commands(const ServerContext& handler,
                                                                     std::string_view template_text,
                                                                     const std::vector<std::string>& answers,
                                                                     const ParseTimeValues& values, bool read_only) {
    // Answers are put in before parsing, so the parser sees one finished text and never the
    // placeholders.
    const std::string text = substitute_prompt_template(template_text, answers);
    std::optional<core::command_parser::ParseResult> parsed;
    // This branch leaves out the environment and therefore needs no state lock.
    if (read_only) {
        parsed.emplace(core::command_parser::CommandParser().with_format_values(values).parse(text));
    } else {
        // Held until the parse is done, since the environment source refers to the environment
        // inside the state.
        auto state = co_await handler.state().lock();
        core::command_parser::EnvironmentStoreSource environment(state->environment);
        parsed.emplace(
            core::command_parser::CommandParser().with_environment_store(environment).with_format_values(values).parse(
                text));
    }
    if (!*parsed) co_return std::unexpected(proto::ZenkError::server(parsed->error().message));
    co_return std::move(**parsed);
}

// Parses in the caller's task and queues the result, so the lane holds only runs that are ready to
// execute.
asio::awaitable<void> dispatch_prompt_commands(const ServerContext& handler, PromptDispatch dispatch) {
    auto parsed = co_await parse_prompt_commands(handler, dispatch.template_text, dispatch.answers, dispatch.values,
                                                 dispatch.context.read_only_user.has_value());
    // The run is logged and dropped, and the prompt's slot is left alone, so an open prompt
    // carries on with the next input.
    if (!parsed) {
        diag_warn("prompt command failed to parse: " + queue::zenk_error_message(parsed.error()));
        co_return;
    }
    // A dispatch without a lane gets one of its own and is then ordered against no other run.
    std::shared_ptr<PromptDispatchLane> lane =
        dispatch.lane ? std::move(dispatch.lane) : std::make_shared<PromptDispatchLane>();
    {
        std::lock_guard lock(lane->mutex);
        lane->pending.push_back(PromptDispatchLane::Run{std::move(*parsed), std::move(dispatch.context), dispatch.client});
        // Push and test share one lock. The first run finds the flag false, sets it and starts the
        // worker; a second one arriving while the first executes returns here, and the worker
        // takes it on its next turn.
        if (lane->worker_running) co_return;
        lane->worker_running = true;
    }
    // The worker owns a copy of the handler and a share of the lane, so both last until the queue
    // is empty even if the prompt ends first.
    auto started = shell::spawn_background_async(kPromptDispatchThread, drain_prompt_dispatch_lane(handler, lane));
    if (!started) {
        diag_warn(started.error().message());
        std::lock_guard lock(lane->mutex);
        // Queue and flag are reset together. With the flag left set, later runs would pile up with
        // no worker; with the queue left full, the next worker would start with stale runs.
        lane->pending.clear();
        lane->worker_running = false;
    }
}

}  // namespace zenk::server::prompt

/*
 * Carries out the queued command-prompt, confirm-before and prompt-history commands. The two
 * prompt commands work alike: they find a format target, fill a plan under the state lock, start
 * the prompt once the lock is released, and suspend the command list until the prompt's channel
 * delivers or closes. prompt_queue_action_from_result then turns what arrived into output, an
 * error or commands to insert. The history command only clears or prints the shared prompt
 * history.
 */
#include "prompt/prompt_queue.hpp"

#include <utility>

#include "zenk/core/command_parser/command_parser.hpp"
#include "zenk/core/command_parser/environment_store_source.hpp"
#include "clients/client_runtime.hpp"
#include "context/async_guarded.hpp"
#include "control/control_registry.hpp"
#include "format_runtime/target_format_context.hpp"
#include "prompt/prompt_lifecycle.hpp"
#include "queue/queue_targets.hpp"
#include "state/server_state.hpp"

namespace zenk::server::prompt {

namespace asio = boost::asio;
using queue::QueueCommandAction;

namespace {

QueueCommandAction prompt_queue_failed(proto::ZenkError error) {
    return QueueCommandAction{QueueCommandAction::Failed{std::move(error)}};
}

// Gives one piece more than there are commas: "a,,b" becomes "a", "" and "b", and an empty text
// one empty piece. There is no escape for a comma. The pieces are views, so the text has to
// outlive them.
std::vector<std::string_view> split_prompt_commas(std::string_view text) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const std::size_t comma = text.find(',');
        // Without a comma the count is npos, and substr takes the whole rest.
        pieces.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) return pieces;
        text.remove_prefix(comma + 1);
    }
}

// The target formats expand for, and how many clients its session has:
// the context's target, else the active pane of the requester's session.
struct PromptFormatTarget {
    // Stays empty when the context has no target and the requester has no session to offer.
    std::optional<proto::Target> target;
    std::uint64_t attached = 0;
};

// Takes the state lock only for the pane lookup and releases it before counting clients. It has to
// be called without that lock held, which is why both prompt commands call it first.
asio::awaitable<PromptFormatTarget> prompt_format_target(const ServerContext& handler,
                                                         const queue::QueueExecutionContext& context,
                                                         std::uint32_t requester_pid) {
    PromptFormatTarget found;
    found.target = context.current_target;
    if (!found.target) {
        const std::optional<proto::SessionName> session =
            co_await control::current_session_candidate(handler, requester_pid);
        if (session) {
            auto state = co_await handler.state().lock();
            found.target = queue::active_session_target(state->sessions, *session);
        }
    }
    if (found.target) found.attached = co_await control::session_client_count(handler, found.target->session_name());
    co_return found;
}

// `read_only`: for a read-only requester, without the environment.
proto::Result<RuntimeFormatContext> prompt_format_context(const ServerState& state, const PromptFormatTarget& target,
                                                          bool read_only) {
    // Without a target the formats expand against the server state alone.
    if (!target.target) return RuntimeFormatContext::for_state(state, {.read_only = read_only});
    return format_context::format_context_for_target(state, *target.target, target.attached, read_only);
}

// The queue's side after the start: go on at once, or wait for the prompt.
asio::awaitable<QueueCommandAction> await_prompt_outcome(proto::Result<PromptStartOutcome> started) {
    if (!started) co_return prompt_queue_failed(std::move(started).error());
    // No receiver means there is nothing to wait for: a background prompt, a control client, or a
    // client that already has a prompt. The list goes on at once.
    if (!started->wait) co_return QueueCommandAction{QueueCommandAction::Output{}};
    std::optional<PromptQueueResult> result = co_await started->wait->recv();
    // The channel closed without a value, as when the client left with its prompt open. The list
    // continues, so it cannot hang on a prompt that no longer exists.
    if (!result) co_return QueueCommandAction{QueueCommandAction::Output{}};
    co_return prompt_queue_action_from_result(std::move(*result));
}

}  // namespace

// Returns the bare command name, and the caller adds the parentheses: the template "rename-window
// '%%'" gives rename-window, shown as "(rename-window)". A block with no commands falls back to
// the template text.
std::string command_prompt_default_label(const std::optional<queue::CommandListArgument>& command_template,
                                         std::string_view template_text) {
    if (!command_template) return ":";
    if (command_template->is_block()) {
        const auto& commands = command_template->block().commands;
        return commands.empty() ? std::string(template_text) : commands.front().name;
    }
    // The text as it will run: with -F already expanded.
    auto parsed = core::command_parser::CommandParser().parse_one_group(template_text);
    // A text that does not parse becomes its own label. The error is not reported here, because
    // the template is parsed again once the answers are in it.
    if (parsed && !parsed->commands.empty()) return parsed->commands.front().name;
    return std::string(template_text);
}

// Splits before expanding, so a comma inside an expanded value does not create another prompt.
// With prompts "first,last", inputs "a" and add_space set, the fields are "first " with input "a"
// and "last " with its input untouched; inputs beyond the last prompt are ignored.
std::vector<PromptField> render_split_prompt_fields(std::string_view prompts, const std::optional<std::string>& inputs,
                                                    bool add_space, const RuntimeFormatContext& context) {
    const std::vector<std::string_view> prompt_pieces = split_prompt_commas(prompts);
    std::vector<std::string_view> input_pieces;
    if (inputs) input_pieces = split_prompt_commas(*inputs);
    std::vector<PromptField> fields;
    for (std::size_t i = 0; i < prompt_pieces.size(); ++i) {
        PromptField field;
        field.prompt = format_runtime::render_runtime_template(prompt_pieces[i], context, false);
        if (add_space) field.prompt += ' ';
        if (i < input_pieces.size()) field.input = format_runtime::render_runtime_template(input_pieces[i], context, false);
        fields.push_back(std::move(field));
    }
    return fields;
}

// Builds the whole plan from one view of the server state, then starts the prompt and waits.
// Formats in prompts and inputs are expanded now, when the prompt opens, not when it is answered.
asio::awaitable<QueueCommandAction> execute_queued_command_prompt(const ServerContext& handler,
                                                                  queue::ParsedCommandPromptCommand command,
                                                                  const queue::QueueExecutionContext& context,
                                                                  std::uint32_t requester_pid) {
    const PromptFormatTarget target = co_await prompt_format_target(handler, context, requester_pid);
    CommandPromptPlan plan;
    {
        // Covers everything that uses the format context and ends before the start, which goes on
        // to draw the client and waits for a person.
        auto state = co_await handler.state().lock();
        auto formats = prompt_format_context(*state, target, context.read_only_user.has_value());
        if (!formats) co_return prompt_queue_failed(std::move(formats).error());
        // Kept in the plan so that the commands are parsed later with the values of the moment the
        // prompt opened.
        plan.values = format_context::collect_parse_time_values(*formats);
        if (!command.command_template) {
            // Without a template the first answer is itself the command to run.
            plan.template_text = "%1";
        } else if (command.command_template->is_block()) {
            // Answers go where the block has '%%': they stay one word there.
            plan.template_text = command.command_template->block().to_template_string();
        } else if (command.format) {
            plan.template_text = format_runtime::render_runtime_template(command.command_template->text(), *formats, false);
        } else {
            plan.template_text = command.command_template->text();
        }
        const std::string label = command.command_template
                                      ? "(" + command_prompt_default_label(command.command_template, plan.template_text) + ")"
                                      : std::string(":");
        // The prompt and the input are taken whole: no splitting at commas and no space appended.
        if (command.literal) {
            PromptField field;
            field.prompt = command.prompts ? format_runtime::render_runtime_template(*command.prompts, *formats, false)
                                           : label;
            if (command.inputs) field.input = format_runtime::render_runtime_template(*command.inputs, *formats, false);
            plan.fields.push_back(std::move(field));
        } else {
            // False only when neither a prompt nor a template was given, so the bare ":" stands
            // without a space while a label reads "(rename-window) ".
            const bool add_space = command.prompts.has_value() || command.command_template.has_value();
            plan.fields = render_split_prompt_fields(command.prompts ? std::string_view(*command.prompts) : label,
                                                     command.inputs, add_space, *formats);
        }
    }
    plan.context = context;
    plan.mode = command.mode;
    plan.kind = command.type;
    // Waiting in an attach task would hold the keys that answer it.
    plan.background = command.background || context.in_attach_task;
    plan.target_client = std::move(command.target_client);
    plan.current_client = requester_pid;
    auto started = co_await start_command_prompt(handler, std::move(plan));
    co_return co_await await_prompt_outcome(std::move(started));
}

// Parses the command before asking, so a mistake in it is reported at once and not after the
// answer. The rest follows the command prompt: plan under the state lock, start after it, then
// wait.
asio::awaitable<QueueCommandAction> execute_queued_confirm_before(const ServerContext& handler,
                                                                  queue::ParsedConfirmBeforeCommand command,
                                                                  const queue::QueueExecutionContext& context,
                                                                  std::uint32_t requester_pid) {
    const PromptFormatTarget target = co_await prompt_format_target(handler, context, requester_pid);
    ConfirmBeforePlan plan;
    {
        auto state = co_await handler.state().lock();
        auto formats = prompt_format_context(*state, target, context.read_only_user.has_value());
        if (!formats) co_return prompt_queue_failed(std::move(formats).error());
        plan.values = format_context::collect_parse_time_values(*formats);
        std::optional<core::command_parser::ParsedCommands> commands;
        if (command.command.is_block()) {
            commands = command.command.block();
        } else {
            core::command_parser::EnvironmentStoreSource environment(state->environment);
            core::command_parser::CommandParser parser;
            // A read-only requester's command is parsed without the server's environment, the same
            // rule parse_prompt_commands applies later.
            if (!context.read_only_user) parser = std::move(parser).with_environment_store(environment);
            auto parsed = std::move(parser).with_format_values(plan.values).parse_one_group(command.command.text());
            if (!parsed) co_return prompt_queue_failed(queue::command_parse_error_to_zenk(std::move(parsed).error()));
            commands = std::move(*parsed);
        }
        // The plan carries text, so a block and a parsed string both go back to one; finish_prompt
        // parses the text of an accepted prompt again.
        plan.command = commands->to_command_string();
        if (command.prompt) {
            plan.prompt = format_runtime::render_runtime_template(*command.prompt, *formats, false) + " ";
        } else {
            const std::string first = commands->commands.empty() ? std::string{} : commands->commands.front().name;
            // For kill-pane with the key y this reads "Confirm 'kill-pane'? (y/n) ". An empty
            // command list leaves the quotes empty.
            plan.prompt = "Confirm '" + first + "'? (" + std::string(1, command.confirm_key) + "/n) ";
        }
    }
    plan.context = context;
    // Goes through unsigned char so that a byte above 127 does not turn negative where char is
    // signed.
    plan.confirm_key = static_cast<unsigned char>(command.confirm_key);
    plan.default_yes = command.default_yes;
    plan.background = command.background || context.in_attach_task;
    plan.target_client = std::move(command.target_client);
    plan.current_client = requester_pid;
    auto started = co_await start_confirm_before(handler, std::move(plan));
    co_return co_await await_prompt_outcome(std::move(started));
}

// A read-only requester may print the history but not clear it; that check comes before the lock
// is taken. Printing copies the text out under the lock and builds the action after it.
asio::awaitable<QueueCommandAction> execute_queued_prompt_history(const ServerContext& handler,
                                                                  queue::PromptHistoryAction action, bool read_only) {
    if (action.clear) {
        if (read_only) {
            co_return QueueCommandAction{QueueCommandAction::Failed{proto::ZenkError::server("client is read-only")}};
        }
        auto history = co_await handler.prompt_history().lock();
        history->clear(action.type);
        co_return QueueCommandAction{QueueCommandAction::Output{}};
    }
    std::string text;
    {
        auto history = co_await handler.prompt_history().lock();
        text = history->render(action.type);
    }
    co_return QueueCommandAction{QueueCommandAction::Output{std::move(text), std::nullopt}};
}

// Sorts the result into three cases, and the order matters: an error also arrives without a
// context, so it has to be tested first or it would pass for a cancelled prompt.
QueueCommandAction prompt_queue_action_from_result(PromptQueueResult result) {
    if (!result.result) {
        return QueueCommandAction{QueueCommandAction::Output{std::nullopt, std::move(result.result).error()}};
    }
    // Sent this way when the prompt was cancelled or its command has already run, so nothing is
    // inserted.
    if (!result.context) return QueueCommandAction{QueueCommandAction::Output{}};
    QueueCommandAction::Insert insert;
    // The entered commands bring their own context, the one stored with the prompt, rather than
    // taking on that of the list they are inserted into.
    insert.lists.emplace_back(std::move(result.commands), std::move(*result.context));
    return QueueCommandAction{std::move(insert)};
}

}  // namespace zenk::server::prompt

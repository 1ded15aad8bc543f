/*
 * Runs a parsed command list one command at a time and gathers its output and errors. Commands
 * wait in a PendingCommands queue; each is parsed against its list's context, dispatched as a
 * request or executed by the general path, and reduced to an action. That action adds output,
 * fails the rest of its group, or inserts further lists to run next. A QueueRunShare carries the
 * client's departure and the file limit, either of which ends the run early. Hook commands enter
 * through the same loop, by way of the runner installed at the end.
 */
#include "queue/command_queue_executor.hpp"

#include <limits>
#include <utility>

#include "clients/client_runtime.hpp"
#include "handling/client_departure.hpp"
#include "handling/dispatch.hpp"
#include "context/async_guarded.hpp"
#include "hooks/hook_execution.hpp"
#include "queue/queued_command.hpp"
#include "race/race.hpp"
#include "requests/request_traits.hpp"
#include "state/server_state.hpp"
#include "zenk/core/command_parser/command_parser.hpp"
#include "zenk/core/command_parser/environment_store_source.hpp"
#include "zenk/core/command_parser/parse_error.hpp"
#include "zenk/proto/command_output.hpp"
#include "zenk/proto/response_payload.hpp"
#include "zenk/types/broken_invariant.hpp"

namespace zenk::server::queue {

namespace asio = boost::asio;
using core::command_parser::ParsedCommand;
using core::command_parser::ParsedCommands;

namespace {

// Hook commands run against the hook's target, with hooks disabled.
asio::awaitable<proto::Result<void>> queue_executor_run_hook_commands(ServerContext handler, ParsedCommands commands,
                                                                      HookCommandRun run) {
    // Just the target is set; mouse target, directory, file and read-only user keep their
    // defaults.
    QueueExecutionContext context;
    context.current_target = std::move(run.target);
    auto ran = co_await execute_parsed_commands(std::move(handler), run.requester_pid, std::move(commands),
                                                std::move(context), run.hooks);
    // The hook's printed text is dropped; its caller learns only whether the commands succeeded.
    if (!ran) co_return std::unexpected(std::move(ran).error());
    co_return proto::Result<void>{};
}

// Whether the command is abandoned when sent alone and its client goes: a
// request that may wait for ever (a wait or a lock of wait-for, a shell
// command in the foreground), and an if-shell in the foreground.
bool abandoned_with_its_client(const ParsedQueuedCommand& parsed) {
    // With no invocation there is nothing that could wait, so there is nothing to race.
    if (!parsed.invocation) return false;
    if (const auto* request = std::get_if<proto::Request>(&parsed.invocation->value)) {
        return may_wait_for_ever(*request);
    }
    if (const auto* if_shell = std::get_if<ParsedIfShellCommand>(&parsed.invocation->value)) {
        return !if_shell->background;
    }
    return false;
}

// The run's client gone, or its load cut off at the file limit: nothing
// more of it is carried out.
bool run_ended(const QueueRunShare& run) {
    // A null departure means that no client is being watched, so such a run can be ended here only
    // by the file limit.
    return (run.departure != nullptr && run.departure->gone()) || run.files.cut_off().has_value();
}

}  // namespace

// Derives the context for commands read from a file: targets, directory and the attach flag are
// inherited, while file and depth are replaced by the arguments. The depth is stored as given, so
// the caller does the counting. Keeping read_only_user matters, since otherwise a sourced file
// would run without its caller's restriction.
QueueExecutionContext QueueExecutionContext::for_sourced_commands(const QueueExecutionContext& base,
                                                                  std::uint64_t depth,
                                                                  std::optional<std::string> current_file) {
    return QueueExecutionContext{base.current_target, base.mouse_target, base.cwd, std::move(current_file), depth,
                                 base.in_attach_task, base.read_only_user};
}

// Executes the list and returns output together with the result, so text printed before an error
// is kept. An error does not stop the run by itself; only the rest of the failing group is
// dropped.
asio::awaitable<QueueRunResult> execute_command_queue(ServerContext handler, std::uint32_t requester_pid,
                                                      ParsedCommands commands, QueueExecutionContext context,
                                                      bool control, HookRuntime hooks, QueueRunShare* share) {
    QueueRunShare own_share;
    // A share passed in is used by reference, so the file limit counts across nested runs; a run
    // without one uses its own, which lives in this coroutine's frame.
    QueueRunShare& run = share != nullptr ? *share : own_share;
    // Must come before the commands are moved into the queue, and before the first command is
    // parsed, so that it sees the new values.
    if (!commands.assignments.empty()) co_await apply_parse_time_assignments(handler, commands);
    auto pending = PendingCommands::from_parsed(std::move(commands), std::move(context));
    std::string output;
    std::string output_command;
    std::vector<proto::ZenkError> errors;
    // The requester's read-only rights, once a command found it read-only.
    std::optional<std::uint32_t> read_only_user;
    // Most commands finish without waiting, so a long list (a file that
    // sources others, a loop of hooks) would keep every other client, the
    // accept loop and the watch for its own client going away waiting to its
    // end: it steps aside now and then.
    std::uint64_t commands_taken = 0;

    while (auto next = pending.pop_front()) {
        // Steps aside before commands 64, 128 and so on; a list of 63 or fewer never does.
        if (++commands_taken % 64 == 0) co_await detail::let_others_run();
        // Checked after stepping aside, since the client may have gone meanwhile. The command just
        // taken is then not carried out.
        if (run_ended(run)) break;
        const ParsedCommand& command = next->command;
        // The list's context, or a copy of it with the run's read-only rights.
        const QueueExecutionContext* list_context = &next->payload;
        std::optional<QueueExecutionContext> read_only_context;
        const auto restrict_to = [&](std::uint32_t user) {
            read_only_context.emplace(next->payload);
            read_only_context->read_only_user = user;
            list_context = &*read_only_context;
        };
        // Rights found by an earlier command also apply to later lists that carry none. A list
        // with its own read-only user keeps it.
        if (read_only_user && !next->payload.read_only_user) restrict_to(*read_only_user);
        const std::uint64_t group = next->group;
        // The common case, a request of a requester that may write, runs here
        // without a frame of its own while nobody holds a lock it takes and
        // no hook is to run (queued_command.hpp).
        std::optional<ParsedQueuedCommand> parsed =
            parse_queued_command_if_free(handler, command, requester_pid, *list_context);
        if (!parsed) {
            auto waited = co_await parse_queued_command(handler, command, requester_pid, *list_context);
            parsed.emplace(std::move(waited));
        }
        // The user is looked up once, when a command first finds that its requester may not write.
        // The context is narrowed before this command is executed, not just for those after it.
        if (!parsed->requester.can_write && !list_context->read_only_user) {
            read_only_user = co_await requester_uid(handler, requester_pid);
            restrict_to(*read_only_user);
        }
        // Raced against the client's going, as the same command sent alone
        // is raced by its connection.
        const ClientDeparture* abandoned_when_gone =
            abandoned_with_its_client(*parsed) ? run.departure : nullptr;
        std::optional<QueueCommandAction> action;
        // Three cases: no value means the command needs the general path below, an error becomes a
        // failed action, and a request is dispatched right here.
        if (auto ready = queued_request_if_ready(*parsed, hooks)) {
            if (!*ready) {
                action.emplace(QueueCommandAction{QueueCommandAction::Failed{std::move(*ready).error()}});
            } else {
                QueuedRequest& request = **ready;
                // Hooks are captured into request.inline_hooks, which stays in place when
                // request.request is moved out, so all three ways of dispatching record into the
                // same request.
                const RequestOrigin origin{requester_pid, 0, hooks.capturing(request.inline_hooks)};
                std::optional<HandleOutcome> outcome;
                if (abandoned_when_gone != nullptr) {
                    // A named local on purpose: the coroutine reaches its captures through the
                    // closure, which therefore has to outlive the wait.
                    auto dispatch = [&]() -> asio::awaitable<void> {
                        proto::Request dispatched = std::move(request.request);
                        auto answered =
                            co_await dispatch_request(handler, std::move(dispatched), requester_pid, 0, origin.hooks);
                        outcome.emplace(std::move(answered));
                    };
                    // False means the client's going came first. No outcome exists then, so the
                    // loop is left with the output and errors gathered so far.
                    if (!co_await detail::first_of(dispatch(), abandoned_when_gone->gone_or_cancelled())) break;
                } else if (auto started = dispatch_request_if_free(handler, request.request, origin)) {
                    auto answered = co_await std::move(*started);
                    outcome.emplace(std::move(answered));
                } else {
                    proto::Request dispatched = std::move(request.request);
                    auto answered =
                        co_await dispatch_request(handler, std::move(dispatched), requester_pid, 0, origin.hooks);
                    outcome.emplace(std::move(answered));
                }
                // Tries to finish without waiting. Outcome and request are moved only in the
                // fallback, once this has given no action.
                action = queued_request_action_if_done(request, *outcome, control, hooks);
                if (!action) {
                    auto finished = co_await finish_queued_request(handler, command, std::move(request),
                                                                   std::move(*outcome), requester_pid, control, hooks);
                    action.emplace(std::move(finished));
                }
            }
        } else if (abandoned_when_gone != nullptr) {
            auto execute = [&]() -> asio::awaitable<void> {
                auto done = co_await execute_parsed_queued_command(handler, command, std::move(*parsed),
                                                                   requester_pid, *list_context, control, hooks,
                                                                   run.files);
                action.emplace(std::move(done));
            };
            if (!co_await detail::first_of(execute(), abandoned_when_gone->gone_or_cancelled())) break;
        } else {
            auto done = co_await execute_parsed_queued_command(handler, command, std::move(*parsed), requester_pid,
                                                               *list_context, control, hooks, run.files);
            action.emplace(std::move(done));
        }
        // Remembered so that the check after the action can tell whether this command printed:
        // from 0 to 40 characters counts, from 40 to 40 does not.
        const std::size_t printed = output.size();
        if (auto* out = std::get_if<QueueCommandAction::Output>(&action->value)) {
            if (out->text) output += *out->text;
            // An error that comes with output is recorded but leaves the group running, unlike
            // Failed below, which removes the group's pending commands.
            if (out->error) errors.push_back(std::move(*out->error));
        } else if (auto* failed = std::get_if<QueueCommandAction::Failed>(&action->value)) {
            errors.push_back(std::move(failed->error));
            pending.remove_group(group);
        } else {
            auto& insert = std::get<QueueCommandAction::Insert>(action->value);
            if (insert.text) output += *insert.text;
            if (insert.error) errors.push_back(std::move(*insert.error));
            // From the last list to the first, each ahead of the one after it.
            for (auto it = insert.lists.rbegin(); it != insert.lists.rend(); ++it) {
                // The list's assignments are applied before it is moved into the queue. With lists
                // A and B, B goes in first and A ahead of it, so A runs, then B, then whatever was
                // pending before.
                if (!it->first.assignments.empty()) co_await apply_parse_time_assignments(handler, it->first);
                pending.insert_after_current(std::move(it->first), std::move(it->second));
            }
        }
        // Keeps the name of the first command that added output; later ones do not replace it.
        if (output_command.empty() && output.size() > printed) output_command = next->command.name;
        handler.request_shutdown_if_pending();
    }
    proto::Result<void> result = aggregate_zenk_errors(std::move(errors));
    // Reaching the file limit replaces the errors gathered before it, so the caller sees that one
    // cause.
    if (run.files.cut_off()) result = std::unexpected(*run.files.cut_off());
    co_return QueueRunResult{std::move(output), std::move(output_command), std::move(result)};
}

// A narrower form of execute_command_queue, without control mode. On an error only the error is
// returned, and text printed before it is lost to the caller.
asio::awaitable<proto::Result<std::string>> execute_parsed_commands(ServerContext handler, std::uint32_t requester_pid,
                                                                    ParsedCommands commands,
                                                                    QueueExecutionContext context, HookRuntime hooks,
                                                                    QueueRunShare* share) {
    QueueRunResult run = co_await execute_command_queue(std::move(handler), requester_pid, std::move(commands),
                                                        std::move(context), false, hooks, share);
    if (!run.result) co_return std::unexpected(std::move(run.result).error());
    co_return std::move(run.output);
}

// For a read-only user the text is parsed without the server's environment, so no state lock is
// taken. Otherwise the lock is held during the parse, because the source refers to the live
// environment; the result is declared outside that block to outlast the lock.
asio::awaitable<proto::Result<ParsedCommands>> parse_command_string_one_group(
    ServerContext handler, std::string text, std::optional<std::uint32_t> read_only_user) {
    std::optional<core::command_parser::ParseResult> parsed;
    if (read_only_user) {
        parsed.emplace(core::command_parser::CommandParser().parse_one_group(text));
    } else {
        auto state = co_await handler.state().lock();
        core::command_parser::EnvironmentStoreSource environment(state->environment);
        parsed.emplace(core::command_parser::CommandParser().with_environment_store(environment).parse_one_group(text));
    }
    if (!*parsed) co_return std::unexpected(command_parse_error_to_zenk(std::move(*parsed).error()));
    co_return std::move(**parsed);
}

asio::awaitable<void> apply_parse_time_assignments(ServerContext handler, const ParsedCommands& commands) {
    if (commands.assignments.empty()) co_return;
    // One lock covers the whole list, so no other holder sees it half applied. Values are set in
    // list order, so for a name given twice the later one is written last.
    auto state = co_await handler.state().lock();
    const proto::ScopeSelector global{proto::ScopeSelector::Global{}};
    for (const auto& assignment : commands.assignments) {
        state->environment.set_with_flags(global, assignment.name, assignment.value,
                                          assignment.hidden ? core::kEnvironmentHidden : 0);
    }
}

// An error response becomes Failed, which makes the queue drop the rest of the group. Anything
// else counts as success, and empty output leaves the text unset.
QueueCommandAction queue_action_from_response(proto::Response response) {
    if (auto* error = response.get_if<proto::ResponseKind::Error>()) {
        return QueueCommandAction{QueueCommandAction::Failed{std::move(error->error)}};
    }
    QueueCommandAction::Output output;
    if (const proto::CommandOutput* carried = response.command_output(); carried && !carried->stdout.empty()) {
        output.text.emplace(carried->stdout.begin(), carried->stdout.end());
    }
    return QueueCommandAction{std::move(output)};
}

// Server errors give their bare text; other kinds use their full message.
std::string zenk_error_message(proto::ZenkError error) {
    if (error.kind() == proto::ZenkError::Kind::Server) return error.text();
    return error.message();
}

// A single error is returned unchanged, so its kind survives. Several are joined by newlines into
// one server error: "a" and "b" become "a\nb", and their separate kinds are lost.
proto::Result<void> aggregate_zenk_errors(std::vector<proto::ZenkError> errors) {
    if (errors.empty()) return {};
    if (errors.size() == 1) return std::unexpected(std::move(errors.front()));
    std::string joined;
    for (std::size_t i = 0; i < errors.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += zenk_error_message(std::move(errors[i]));
    }
    return std::unexpected(proto::ZenkError::server(joined));
}

// Made a server error, so zenk_error_message later returns the parser's text through text().
proto::ZenkError command_parse_error_to_zenk(core::command_parser::CommandParseError error) {
    return proto::ZenkError::server(error.to_string());
}

// Gives the hook code a function pointer into this executor, so it can run command lists through
// the runner it was handed.
void install_queue_hook_command_runner(const ServerContext& handler) {
    HookCommandRunner runner;
    runner.run = &queue_executor_run_hook_commands;
    install_hook_command_runner(handler, std::move(runner));
}

}  // namespace zenk::server::queue

#include "queue/command_queue_executor.hpp"

#include <limits>
#include <utility>

#include "zenk/core/command_parser/command_parser.hpp"
#include "zenk/core/command_parser/command_queue.hpp"
#include "zenk/core/command_parser/environment_store_source.hpp"
#include "zenk/core/command_parser/parse_error.hpp"
#include "zenk/proto/command_output.hpp"
#include "zenk/proto/response_payload.hpp"
#include "context/async_guarded.hpp"
#include "state/server_state.hpp"
#include "hooks/hook_execution.hpp"
#include "queue/queued_command.hpp"
#include "zenk/types/broken_invariant.hpp"

namespace zenk::server::queue {

namespace asio = boost::asio;
using core::command_parser::CommandQueue;
using core::command_parser::ParsedCommands;

namespace {

// Hook commands run against the hook's target, with hooks disabled.
asio::awaitable<proto::Result<void>> queue_executor_run_hook_commands(ServerContext handler, ParsedCommands commands,
                                                                      HookCommandRun run) {
    QueueExecutionContext context;
    context.current_target = std::move(run.target);
    auto ran = co_await execute_parsed_commands(std::move(handler), run.requester_pid, std::move(commands),
                                                std::move(context), run.hooks);
    if (!ran) co_return std::unexpected(std::move(ran).error());
    co_return proto::Result<void>{};
}

}  // namespace

QueueExecutionContext QueueExecutionContext::for_sourced_commands(const QueueExecutionContext& base,
                                                                  std::uint64_t depth,
                                                                  std::optional<std::string> current_file) {
    return QueueExecutionContext{base.current_target, base.mouse_target, base.cwd, std::move(current_file), depth};
}

asio::awaitable<QueueRunResult> execute_command_queue(ServerContext handler, std::uint32_t requester_pid,
                                                      ParsedCommands commands, QueueExecutionContext context,
                                                      bool control, HookRuntime hooks) {
    if (!commands.assignments.empty()) co_await apply_parse_time_assignments(handler, commands);
    CommandQueue queue = CommandQueue::from_parsed(std::move(commands));
    QueueContexts contexts;
    contexts.push_front(queue.pending().size(), context);
    std::string output;
    std::vector<proto::ZenkError> errors;

    while (auto item = queue.pop_front()) {
        QueueExecutionContext item_context = contexts.pop_front();

        core::command_parser::ParsedCommand command = std::move(item->command);
        QueueCommandAction action =
            co_await execute_queued_command(handler, std::move(command), requester_pid, std::move(item_context),
                                            control, hooks);
        if (auto* out = std::get_if<QueueCommandAction::Output>(&action.value)) {
            if (out->text) output += *out->text;
            if (out->error) errors.push_back(std::move(*out->error));
        } else if (auto* failed = std::get_if<QueueCommandAction::Failed>(&action.value)) {
            errors.push_back(std::move(failed->error));
            contexts.remove_group(queue, item->group);
            queue.remove_group(item->group);
        } else {
            auto& insert = std::get<QueueCommandAction::Insert>(action.value);
            if (insert.text) output += *insert.text;
            if (insert.error) errors.push_back(std::move(*insert.error));
            // From the last list to the first, each ahead of the one after it.
            for (auto it = insert.lists.rbegin(); it != insert.lists.rend(); ++it) {
                if (!it->first.assignments.empty()) co_await apply_parse_time_assignments(handler, it->first);
                const std::size_t count = it->first.commands.size();
                queue.insert_after_current(std::move(it->first));
                contexts.push_front(count, it->second);
            }
        }
        handler.request_shutdown_if_pending();
    }
    co_return QueueRunResult{std::move(output), aggregate_zenk_errors(std::move(errors))};
}

asio::awaitable<proto::Result<std::string>> execute_parsed_commands(ServerContext handler, std::uint32_t requester_pid,
                                                                    ParsedCommands commands,
                                                                    QueueExecutionContext context, HookRuntime hooks) {
    QueueRunResult run = co_await execute_command_queue(std::move(handler), requester_pid, std::move(commands),
                                                        std::move(context), false, hooks);
    if (!run.result) co_return std::unexpected(std::move(run.result).error());
    co_return std::move(run.output);
}

asio::awaitable<proto::Result<ParsedCommands>> parse_command_string_one_group(ServerContext handler, std::string text) {
    std::optional<core::command_parser::ParseResult> parsed;
    {
        auto state = co_await handler.state().lock();
        core::command_parser::EnvironmentStoreSource environment(state->environment);
        parsed.emplace(core::command_parser::CommandParser().with_environment_store(environment).parse_one_group(text));
    }
    if (!*parsed) co_return std::unexpected(command_parse_error_to_zenk(std::move(*parsed).error()));
    co_return std::move(**parsed);
}

asio::awaitable<void> apply_parse_time_assignments(ServerContext handler, const ParsedCommands& commands) {
    if (commands.assignments.empty()) co_return;
    auto state = co_await handler.state().lock();
    const proto::ScopeSelector global{proto::ScopeSelector::Global{}};
    for (const auto& assignment : commands.assignments) {
        state->environment.set_with_flags(global, assignment.name, assignment.value,
                                          assignment.hidden ? core::kEnvironmentHidden : 0);
    }
}

void QueueContexts::push_front(std::size_t count, const QueueExecutionContext& context) {
    if (count == 0) return;
    runs_.push_front(Run{count, context});
}

QueueExecutionContext QueueContexts::pop_front() {
    if (runs_.empty()) throw BrokenInvariant("queue item context must stay aligned");
    Run& front = runs_.front();
    if (--front.count > 0) return front.context;
    QueueExecutionContext last = std::move(front.context);
    runs_.pop_front();
    return last;
}

void QueueContexts::remove_group(const CommandQueue& queue, std::uint64_t group) {
    const auto& pending = queue.pending();
    std::deque<Run> kept;
    std::size_t index = 0;
    for (Run& run : runs_) {
        std::size_t left = 0;
        for (std::size_t i = 0; i < run.count; ++i, ++index) {
            if (index < pending.size() && pending[index].group == group) continue;
            ++left;
        }
        if (left > 0) kept.push_back(Run{left, std::move(run.context)});
    }
    runs_ = std::move(kept);
}

std::size_t QueueContexts::size() const {
    std::size_t total = 0;
    for (const Run& run : runs_) total += run.count;
    return total;
}

const QueueExecutionContext& QueueContexts::at(std::size_t index) const {
    for (const Run& run : runs_) {
        if (index < run.count) return run.context;
        index -= run.count;
    }
    throw BrokenInvariant("queue context index out of range");
}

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

std::string zenk_error_message(proto::ZenkError error) {
    if (error.kind() == proto::ZenkError::Kind::Server) return error.text();
    return error.message();
}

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

proto::ZenkError command_parse_error_to_zenk(core::command_parser::CommandParseError error) {
    return proto::ZenkError::server(error.to_string());
}

void install_queue_hook_command_runner(const ServerContext& handler) {
    HookCommandRunner runner;
    runner.run = &queue_executor_run_hook_commands;
    install_hook_command_runner(handler, std::move(runner));
}

}  // namespace zenk::server::queue

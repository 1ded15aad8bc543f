#include "keys/binding_execution.hpp"

#include <string>
#include <utility>

#include "clients/input_hold.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "diagnostics/diagnostics.hpp"
#include "hooks/hook_runtime.hpp"
#include "queue/command_queue_executor.hpp"
#include "queue/prompt_parsers.hpp"
#include "queue/shell_runtime.hpp"
#include "views/status_messages.hpp"
#include "overlays/command_output_popup.hpp"

namespace zenk::server::key_dispatch {

namespace asio = boost::asio;
using core::command_parser::ParsedCommands;

namespace {

queue::QueueExecutionContext queue_context(const AttachedBindingContext& context) {
    queue::QueueExecutionContext queued;
    queued.current_target = context.command_target;
    queued.mouse_target = context.mouse_target;
    return queued;
}

asio::awaitable<void> run_in_background(ServerContext server, std::uint32_t client, ParsedCommands commands,
                                        queue::QueueExecutionContext context, std::optional<std::uint64_t> hold) {
    std::optional<proto::Target> target = context.current_target;
    const HookRuntime hooks;
    queue::QueueRunResult run = co_await queue::execute_command_queue(server, client, std::move(commands),
                                                                      std::move(context), false, hooks);
    // Mostly ended already, by the prompt the list opened.
    if (hold) co_await input_hold::release_input(server, client, *hold);
    co_await show_client_command_results(server, client, std::move(target), std::move(run));
}

}  // namespace

asio::awaitable<proto::Result<void>> execute_attached_binding_commands(const ServerContext& server,
                                                                       AttachedBindingContext context) {
    queue::QueueExecutionContext queued = queue_context(context);
    if (queue::waits_for_answer(context.commands)) {
        // Its output and errors are shown when the prompt has been answered
        // and its commands have run. The keys typed after this one wait for
        // what the list opens (held before the thread starts, so that the
        // prompt's opening cannot come first).
        const std::optional<std::uint64_t> hold = co_await input_hold::hold_input(server, context.client);
        auto work = run_in_background(server, context.client, std::move(context.commands), std::move(queued), hold);
        if (auto started = shell::spawn_background_async(kAttachedPromptThread, std::move(work)); !started) {
            diag_warn("attached binding not started: " + started.error().message());
            if (hold) co_await input_hold::release_input(server, context.client, *hold);
        }
        co_return proto::Result<void>{};
    }
    // The client's next key waits for this list: a prompt opened in it is
    // not waited for.
    queued.in_attach_task = true;
    const std::uint32_t client = context.client;
    const HookRuntime hooks;
    queue::QueueRunResult run = co_await queue::execute_command_queue(server, client, std::move(context.commands),
                                                                      std::move(queued), false, hooks);
    if (!context.report_errors) {
        if (!run.result) co_return std::unexpected(std::move(run.result).error());
        co_return proto::Result<void>{};
    }
    std::optional<proto::Target> target = context.command_target;
    co_await show_client_command_results(server, client, std::move(target), std::move(run));
    co_return proto::Result<void>{};
}

}  // namespace zenk::server::key_dispatch

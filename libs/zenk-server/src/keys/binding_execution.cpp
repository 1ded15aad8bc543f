#include "keys/binding_execution.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "attach/input_owners.hpp"
#include "commands/pane_inspection.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "daemon/diagnostics.hpp"
#include "hooks/hook_runtime.hpp"
#include "queue/command_queue_executor.hpp"
#include "queue/shell_runtime.hpp"
#include "views/status_messages.hpp"

namespace zenk::server::key_dispatch {

namespace asio = boost::asio;
using core::command_parser::CommandArgument;
using core::command_parser::ParsedCommand;
using core::command_parser::ParsedCommands;

namespace {

constexpr std::string_view kListKeysTitle = "list-keys (q/Esc=close)";

// Whether a flag word among the plain-word arguments holds one of `letters`.
bool has_flag_letter(const ParsedCommand& command, std::string_view letters) {
    return std::ranges::any_of(command.args, [&](const CommandArgument& argument) {
        if (!argument.is_text()) return false;
        const std::string& word = argument.text();
        return word.starts_with('-') && word.find_first_of(letters) != std::string::npos;
    });
}

bool waits_for_answer(const ParsedCommand& command) {
    if (command.name == "command-prompt") return !has_flag_letter(command, "bi");
    if (command.name == "confirm-before" || command.name == "display-panes") return !has_flag_letter(command, "b");
    return false;
}

queue::QueueExecutionContext queue_context(const AttachedBindingContext& context) {
    queue::QueueExecutionContext queued;
    queued.current_target = context.command_target;
    queued.mouse_target = context.mouse_target;
    return queued;
}

asio::awaitable<void> run_in_background(ServerContext server, std::uint32_t client, ParsedCommands commands,
                                        queue::QueueExecutionContext context) {
    // Output and errors go nowhere: the prompt shows what matters.
    const HookRuntime hooks;
    (void)co_await queue::execute_parsed_commands(std::move(server), client, std::move(commands), std::move(context),
                                                  hooks);
}

}  // namespace

bool runs_in_background(const ParsedCommands& commands) {
    return std::ranges::any_of(commands.commands, waits_for_answer);
}

asio::awaitable<proto::Result<void>> execute_attached_binding_commands(const ServerContext& server,
                                                                       AttachedBindingContext context) {
    queue::QueueExecutionContext queued = queue_context(context);
    if (runs_in_background(context.commands)) {
        auto work = run_in_background(server, context.client, std::move(context.commands), std::move(queued));
        if (auto started = shell::spawn_background_async(kAttachedPromptThread, std::move(work)); !started) {
            diag_warn("attached binding not started: " + started.error().message());
        }
        co_return proto::Result<void>{};
    }
    const bool lists_keys = std::ranges::any_of(context.commands.commands,
                                                [](const ParsedCommand& command) { return command.name == "list-keys"; });
    const std::uint32_t client = context.client;
    const HookRuntime hooks;
    auto ran = co_await queue::execute_parsed_commands(server, client, std::move(context.commands), std::move(queued),
                                                       hooks);
    if (!ran) {
        if (!context.report_errors) co_return std::unexpected(std::move(ran).error());
        auto error = std::move(ran).error();
        co_await report_attached_command_error(server, context.session, client, std::move(error));
        co_return proto::Result<void>{};
    }
    // What a list lists is shown in a popup; any other output goes nowhere.
    if (!context.report_errors || !lists_keys) co_return proto::Result<void>{};
    std::string title(kListKeysTitle);
    std::optional<proto::Target> target = context.command_target;
    auto shown = co_await input_owners::show_attached_command_output_popup(server, client, std::move(target),
                                                                          std::move(title), std::move(*ran));
    if (!shown) {
        auto error = std::move(shown).error();
        co_await report_attached_command_error(server, context.session, client, std::move(error));
    }
    co_return proto::Result<void>{};
}

asio::awaitable<void> report_attached_command_error(const ServerContext& server, proto::SessionName session,
                                                    std::uint32_t client, proto::ZenkError error) {
    diag_debug("attached input command failed: " + error.message() + " (client " + std::to_string(client) +
               ", session " + session.str() + ")");
    std::string message = pane_inspection::attached_status_message_for_error(error);
    (void)co_await show_status_message(server, session, std::move(message), MessageLogging::Always);
}

}  // namespace zenk::server::key_dispatch

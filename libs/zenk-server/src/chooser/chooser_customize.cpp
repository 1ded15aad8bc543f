#include "chooser/chooser_customize.hpp"

#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/this_coro.hpp>

#include "zenk/async/task_set.hpp"
#include "zenk/core/command_parser/command_parser.hpp"
#include "zenk/core/keys/key_code.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/text/whitespace.hpp"
#include "chooser/chooser_actions.hpp"
#include "chooser/chooser_runtime.hpp"
#include "clients/client_registries.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "keys/binding_execution.hpp"
#include "prompt/prompt_lifecycle.hpp"
#include "queue/command_queue_executor.hpp"
#include "state/server_state.hpp"

namespace zenk::server::mode_tree_customize {

namespace asio = boost::asio;
using proto::Result;
using proto::ZenkError;

namespace {

// The chooser's prompts hand their answers back untouched; this template
// is never run.
constexpr std::string_view kCustomizeAnswerTemplate = "display-message -p -- '%%'";

// What the answer to a customize prompt is for.
struct CustomizeAnswer {
    ModeTreeAction target;
};

Result<void> customize_failed(ZenkError error) { return std::unexpected(std::move(error)); }

// The client's access mode and session; "attached client disappeared".
asio::awaitable<Result<std::pair<AccessMode, proto::SessionName>>> customize_client(const ServerContext& server,
                                                                                      std::uint32_t client) {
    auto registry = co_await server.attached_clients().lock();
    const ActiveAttach* found = registry->find(client);
    if (found == nullptr) co_return std::unexpected(ZenkError::server("attached client disappeared"));
    co_return std::pair{found->access_mode, found->session_name};
}

asio::awaitable<Result<void>> reset_customize_binding(const ServerContext& server, std::uint32_t client,
                                                      const ModeTreeAction& key) {
    auto found = co_await customize_client(server, client);
    if (!found) co_return customize_failed(std::move(found).error());
    if (found->first != AccessMode::ReadWrite) co_return customize_failed(ZenkError::server("client is read-only"));
    auto state = co_await server.state().lock();
    state->key_bindings.reset_binding(key.key_table, key.key_code);
    co_return Result<void>{};
}

asio::awaitable<Result<void>> apply_customize_answer(const ServerContext& server, std::uint32_t client,
                                                     const ModeTreeAction& target, std::string answer) {
    if (target.kind == ModeTreeAction::Kind::Option) {
        co_return co_await apply_customize_option_value(server, client, target.option_scope, target.option_name,
                                                        std::move(answer));
    }
    co_return co_await apply_customize_key_value(server, client, target.key_table, target.key_code,
                                                 std::move(answer));
}

// Waits for the answer; a prompt closed without one changes nothing.
asio::awaitable<void> await_customize_prompt(ServerContext server, std::uint32_t client, CustomizeAnswer answer_for,
                                             async::OneShotReceiver<copy_mode_requests::PromptQueueResult> receiver) {
    std::optional<copy_mode_requests::PromptQueueResult> reply = co_await receiver.recv();
    if (!reply || !reply->answers || reply->answers->empty()) co_return;
    std::string answer(text::trim(reply->answers->front()));
    auto applied = co_await apply_customize_answer(server, client, answer_for.target, std::move(answer));
    if (applied) co_return;
    auto found = co_await customize_client(server, client);
    if (!found) co_return;
    co_await key_dispatch::report_attached_command_error(server, std::move(found->second), client,
                                                         std::move(applied).error());
}

}  // namespace

asio::awaitable<Result<void>> start_customize_set_prompt(const ServerContext& server, std::uint32_t client) {
    auto selection = co_await mode_tree_actions::chooser_selection(server, client);
    if (!selection) co_return customize_failed(std::move(selection).error());
    if (selection->items.empty()) co_return Result<void>{};
    const ModeTreeAction& first = selection->items.front().action;
    const bool option = first.kind == ModeTreeAction::Kind::Option;
    if (!option && first.kind != ModeTreeAction::Kind::Key) co_return Result<void>{};

    prompt::CommandPromptPlan plan;
    plan.fields.push_back(prompt::PromptField{option ? "value " : "command ", std::string()});
    plan.template_text = std::string(kCustomizeAnswerTemplate);
    plan.kind = PromptKind::Command;
    plan.current_client = client;
    auto opened = co_await prompt::start_answer_prompt(server, std::move(plan));
    if (!opened) co_return customize_failed(std::move(opened).error());
    if (!*opened) co_return Result<void>{};
    auto executor = co_await asio::this_coro::executor;
    CustomizeAnswer answer_for{first};
    async::spawn_logged(executor, await_customize_prompt(server, client, std::move(answer_for), std::move(**opened)),
                        "customize prompt");
    co_return Result<void>{};
}

asio::awaitable<Result<void>> perform_customize_unset(const ServerContext& server, std::uint32_t client,
                                                      bool reset) {
    auto selection = co_await mode_tree_actions::chooser_selection(server, client);
    if (!selection) co_return customize_failed(std::move(selection).error());
    if (selection->items.empty()) co_return Result<void>{};
    const ModeTreeAction& first = selection->items.front().action;
    if (first.kind == ModeTreeAction::Kind::Option) {
        proto::SetOptionByNameRequest unset;
        unset.scope = first.option_scope;
        unset.name = first.option_name;
        unset.unset = true;
        proto::Request request = proto::Request::from(std::move(unset));
        auto done = co_await mode_tree_actions::run_action_request(server, client, std::move(request));
        if (!done) co_return done;
    } else if (first.kind == ModeTreeAction::Kind::Key && reset) {
        auto done = co_await reset_customize_binding(server, client, first);
        if (!done) co_return done;
    } else if (first.kind == ModeTreeAction::Kind::Key) {
        proto::UnbindKeyRequest unbind;
        unbind.table_name = first.key_table;
        unbind.key = first.key_name;
        unbind.quiet = true;
        proto::Request request = proto::Request::from(std::move(unbind));
        auto done = co_await mode_tree_actions::run_action_request(server, client, std::move(request));
        if (!done) co_return done;
    } else {
        co_return Result<void>{};
    }
    co_return co_await mode_tree_runtime::refresh_mode_tree_overlay_if_active(server, client);
}

asio::awaitable<Result<void>> apply_customize_option_value(const ServerContext& server, std::uint32_t client,
                                                           proto::OptionScopeSelector scope, std::string name,
                                                           std::string answer) {
    proto::SetOptionByNameRequest set;
    set.scope = std::move(scope);
    set.name = std::move(name);
    set.value = std::move(answer);
    proto::Request request = proto::Request::from(std::move(set));
    auto done = co_await mode_tree_actions::run_action_request(server, client, std::move(request));
    if (!done) co_return done;
    co_return co_await mode_tree_runtime::refresh_mode_tree_overlay_if_active(server, client);
}

asio::awaitable<Result<void>> apply_customize_key_value(const ServerContext& server, std::uint32_t client,
                                                        std::string table, std::uint64_t key_code,
                                                        std::string answer) {
    auto parsed = core::command_parser::CommandParser().parse_one_group(answer);
    if (!parsed) {
        co_return customize_failed(
            ZenkError::server(queue::zenk_error_message(queue::command_parse_error_to_zenk(parsed.error()))));
    }
    proto::BindKeyRequest bind;
    bind.table_name = std::move(table);
    bind.key = core::keys::key_string_lookup_key(key_code, false);
    bind.command = proto::TextList{parsed->to_command_string()};
    proto::Request request = proto::Request::from(std::move(bind));
    auto done = co_await mode_tree_actions::run_action_request(server, client, std::move(request));
    if (!done) co_return done;
    co_return co_await mode_tree_runtime::refresh_mode_tree_overlay_if_active(server, client);
}

}  // namespace zenk::server::mode_tree_customize

/*
 * Carries out the set, unset and reset keys of a customize chooser. Both public functions ask for
 * the chooser's selection, act on its first item only and treat an empty selection or a row that
 * is neither option nor key as a success without effect. Setting ends by opening a prompt, whereas
 * unsetting changes the value at once, by a request or directly in the key bindings, and then
 * redraws the chooser. Failures are returned to the caller before any redraw.
 */
#include "chooser/chooser_customize.hpp"

#include <utility>

#include "zenk/proto/request_payload.hpp"
#include "chooser/chooser_actions.hpp"
#include "chooser/chooser_questions.hpp"
#include "chooser/chooser_runtime.hpp"
#include "clients/client_registries.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "state/server_state.hpp"

namespace zenk::server::mode_tree_customize {

namespace asio = boost::asio;
using proto::Result;
using proto::ZenkError;

namespace {

Result<void> customize_failed(ZenkError error) { return std::unexpected(std::move(error)); }

// The prompt that asks for the row's new value ("value ") or command
// ("command "); its answer is applied when it comes.
asio::awaitable<Result<void>> open_customize_prompt(const ServerContext& server, std::uint32_t client,
                                                    const ModeTreeAction& row) {
    // Whatever is not an option is taken for a key here, so the caller has to filter out other
    // rows first, as start_customize_set_prompt does.
    ModeTreePromptCallback callback = row.kind == ModeTreeAction::Kind::Option
                                          ? ModeTreePromptCallback::option_value(row.option_scope, row.option_name)
                                          : ModeTreePromptCallback::key_value(row.key_table, row.key_code);
    auto opened = co_await mode_tree_questions::start_mode_tree_prompt(server, client, std::move(callback));
    if (!opened) co_return customize_failed(std::move(opened).error());
    co_return Result<void>{};
}

asio::awaitable<Result<void>> reset_customize_binding(const ServerContext& server, std::uint32_t client,
                                                      const ModeTreeAction& key) {
    {
        // The registry lock covers only the checks and is released at the end of this block,
        // before the state lock is taken.
        auto registry = co_await server.attached_clients().lock();
        const ActiveAttach* found = registry->find(client);
        if (found == nullptr) co_return customize_failed(ZenkError::server("attached client disappeared"));
        // This path changes the bindings directly instead of sending a request, so it has to
        // refuse a read-only client itself.
        if (found->access_mode != AccessMode::ReadWrite) {
            co_return customize_failed(ZenkError::server("client is read-only"));
        }
    }
    auto state = co_await server.state().lock();
    state->key_bindings.reset_binding(key.key_table, key.key_code);
    co_return Result<void>{};
}

}  // namespace

asio::awaitable<Result<void>> start_customize_set_prompt(const ServerContext& server, std::uint32_t client) {
    auto selection = co_await mode_tree_actions::chooser_selection(server, client);
    if (!selection) co_return customize_failed(std::move(selection).error());
    if (selection->items.empty()) co_return Result<void>{};
    // Refers into selection, which lives in this coroutine until it ends, so the row stays valid
    // while the prompt is being opened.
    const ModeTreeAction& first = selection->items.front().action;
    if (first.kind != ModeTreeAction::Kind::Option && first.kind != ModeTreeAction::Kind::Key) {
        co_return Result<void>{};
    }
    co_return co_await open_customize_prompt(server, client, first);
}

asio::awaitable<Result<void>> perform_customize_unset(const ServerContext& server, std::uint32_t client,
                                                      bool reset) {
    auto selection = co_await mode_tree_actions::chooser_selection(server, client);
    if (!selection) co_return customize_failed(std::move(selection).error());
    if (selection->items.empty()) co_return Result<void>{};
    const ModeTreeAction& first = selection->items.front().action;
    if (first.kind == ModeTreeAction::Kind::Option) {
        // Both keys unset an option.
        proto::SetOptionByNameRequest unset;
        unset.scope = first.option_scope;
        unset.name = first.option_name;
        unset.unset = true;
        proto::Request request = proto::Request::from(std::move(unset));
        auto done = co_await mode_tree_actions::run_action_request(server, client, std::move(request));
        if (!done) co_return done;
    } else if (first.kind == ModeTreeAction::Kind::Key && reset) {
        // Tested before the plain key branch, so that branch is reached only when reset is false:
        // the same key row gets its default back with reset true and loses its binding with reset
        // false.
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
        // A header row changes nothing, so it returns without the redraw below.
        co_return Result<void>{};
    }
    // The redraw comes last because the rows show values that the change above has just replaced.
    co_return co_await mode_tree_runtime::refresh_mode_tree_overlay_if_active(server, client);
}

}  // namespace zenk::server::mode_tree_customize

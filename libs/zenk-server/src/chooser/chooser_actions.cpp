/*
 * Carries out the chooser's built-in kills, pastes, buffer deletions and client detaches. Pasting,
 * deleting and detaching first take a copy of the chooser and its selected items, while a kill is
 * given its actions by the caller. Kills, pastes and deletions become ordinary requests that pass
 * through one function, which applies the client's access mode before dispatching them, and the
 * first error ends the action. Detaching calls the detach functions directly and announces each
 * completed detach as a lifecycle event. An action that succeeds ends by redrawing or closing the
 * chooser, unless its client has gone or no longer shows one.
 */
#include "chooser/chooser_actions.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "chooser/chooser_runtime.hpp"
#include "chooser/mode_tree_selection.hpp"
#include "clients/client_registries.hpp"
#include "handling/dispatch.hpp"
#include "handling/handle_outcome.hpp"
#include "access/access_policy.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "hooks/hook_runtime.hpp"
#include "state/server_state.hpp"
#include "clients/client_access.hpp"
#include "hooks/lifecycle_emit.hpp"
#include "handling/client_detach.hpp"
#include "chooser/chooser_client_state.hpp"

namespace zenk::server::mode_tree_actions {

namespace asio = boost::asio;
using proto::Result;
using proto::ZenkError;

namespace {

constexpr std::uint64_t kNoConnection = 0;

ZenkError client_disappeared() { return ZenkError::server("attached client disappeared"); }

// Lower ranks are killed first: 0 for a pane, 1 for a window, 2 for a session, 3 for anything
// outside the tree. The window is tested before the pane, so an item without a window ranks as a
// session whatever its pane holds, matching the request built in kill_request.
int kill_rank(const ModeTreeAction& action) {
    if (action.kind != ModeTreeAction::Kind::Tree) return 3;
    if (!action.window) return 2;
    return action.pane ? 0 : 1;
}

// The event carries the client's id as decimal text, so client 7 is reported as "7".
asio::awaitable<void> emit_detached(const ServerContext& server, proto::SessionName session, std::uint32_t client) {
    core::LifecycleEvent event = core::lifecycle::ClientDetached{std::move(session), std::to_string(client)};
    const HookRuntime hooks;
    co_await emit(server, std::move(event), hooks);
}

// Detaches an attached client; one already gone is no failure.
asio::awaitable<void> detach_attached(const ServerContext& server, std::uint32_t client) {
    // The result holds the session the client was attached to, which the event needs. When there
    // is none, no event is sent and the caller is not told.
    auto detached = co_await detach_attach_client_with_mode(server, std::nullopt, "detach-client", client, false);
    if (detached) co_await emit_detached(server, std::move(*detached), client);
}

}  // namespace

asio::awaitable<Result<ChooserSelection>> chooser_selection(const ServerContext& server, std::uint32_t client) {
    ChooserSelection selection;
    {
        // The chooser state is copied out under the registry lock, and the block releases that
        // lock before the rows are built, which suspends again. Later changes to the client's
        // chooser do not reach this copy.
        auto registry = co_await server.attached_clients().lock();
        const ActiveAttach* found = registry->find(client);
        if (found == nullptr) co_return std::unexpected(client_disappeared());
        if (!chooser_slot(*found).mode_tree) co_return std::unexpected(ZenkError::server("mode-tree is not active"));
        selection.chooser = *chooser_slot(*found).mode_tree;
    }
    const ModeTreeBuild build = co_await mode_tree_runtime::build_mode_tree(server, selection.chooser, client,
                                                                              mode_tree_build::RowTexts::Later);
    // The items are copied because the build they were selected from is local and ends with this
    // coroutine.
    for (const ModeTreeItem* item : mode_tree_selection::selected_items(selection.chooser, build)) {
        selection.items.push_back(*item);
    }
    co_return selection;
}

std::vector<ModeTreeAction> kill_order(std::vector<ModeTreeAction> actions) {
    // A stable sort keeps rows of equal rank in selection order: session a, pane 1, window 2, pane
    // 0 becomes pane 1, pane 0, window 2, session a. Were a session killed first, the requests for
    // its own windows and panes would name things already gone, and the first error stops the run.
    std::ranges::stable_sort(actions, {}, kill_rank);
    return actions;
}

// The narrowest part that is set decides what is killed: session alone, session with window, or
// all three. A missing window makes it a session kill, so an action meant for a pane must carry
// its window too.
std::optional<proto::Request> kill_request(const ModeTreeAction& action) {
    if (action.kind != ModeTreeAction::Kind::Tree) return std::nullopt;
    auto session = proto::SessionName::make(action.session);
    // An invalid session name gives no request, and the kill loop passes over such a row without
    // an error.
    if (!session) return std::nullopt;
    if (!action.window) return proto::Request::from(proto::KillSessionRequest{std::move(*session), false, false});
    if (!action.pane) {
        return proto::Request::from(proto::KillWindowRequest{proto::WindowTarget{std::move(*session), *action.window}, false});
    }
    return proto::Request::from(
        proto::KillPaneRequest{proto::PaneTarget{std::move(*session), *action.window, *action.pane}, false});
}

asio::awaitable<Result<void>> run_action_request(const ServerContext& server, std::uint32_t client,
                                                 proto::Request request) {
    AccessMode mode = AccessMode::ReadWrite;
    {
        // The access mode is read again for each request, so a change made between two pastes
        // applies to the second. Only the mode is copied out, and the lock is released before the
        // handler runs.
        auto registry = co_await server.attached_clients().lock();
        const ActiveAttach* found = registry->find(client);
        if (found == nullptr) co_return std::unexpected(client_disappeared());
        mode = found->access_mode;
    }
    auto allowed = apply_access_policy(std::move(request), mode);
    // A refused request returns here and never reaches a handler.
    if (!allowed) co_return std::unexpected(std::move(allowed).error());
    const HookRuntime hooks;
    HandleOutcome outcome = co_await dispatch_to_handler(server, std::move(*allowed), client, kNoConnection, hooks);
    // Only an error answer matters here; the rest of the handler's outcome is dropped.
    if (const auto* failed = outcome.response.get_if<proto::ResponseKind::Error>()) {
        co_return std::unexpected(failed->error);
    }
    co_return Result<void>{};
}

asio::awaitable<Result<void>> perform_tree_kill_actions(const ServerContext& server,
                                                        std::vector<ModeTreeAction> actions, std::uint32_t client) {
    // Sorting happens here, so callers may pass the actions in any order.
    for (const ModeTreeAction& action : kill_order(std::move(actions))) {
        auto request = kill_request(action);
        if (!request) continue;
        auto killed = co_await run_action_request(server, client, std::move(*request));
        if (!killed) co_return killed;
    }
    // The kills may have taken the chooser away, for instance with the session it was shown in.
    // That is a success with nothing left to redraw.
    if (!co_await mode_tree_runtime::mode_tree_active(server, client)) co_return Result<void>{};
    co_return co_await mode_tree_runtime::refresh_mode_tree_overlay_if_active(server, client);
}

asio::awaitable<Result<void>> perform_buffer_paste(const ServerContext& server, std::uint32_t client,
                                                   bool delete_after) {
    auto selection = co_await chooser_selection(server, client);
    if (!selection) co_return std::unexpected(std::move(selection).error());
    // The paste goes to the session recorded in the chooser's state, and the client's present
    // session is not consulted.
    const proto::SessionName session = selection->chooser.session_name;
    std::optional<proto::PaneTarget> pane;
    {
        auto state = co_await server.state().lock();
        const core::Session* found = state->sessions.session(session);
        if (found == nullptr) co_return std::unexpected(ZenkError::session_not_found(session.str()));
        // The pane is resolved once, before the loop, so all the buffers go to the same pane even
        // if another becomes active between two pastes. Each path that reaches the loop has filled
        // the optional.
        pane = proto::PaneTarget{session, found->active_window, found->active_pane_index()};
    }
    for (const ModeTreeItem& item : selection->items) {
        if (item.action.kind != ModeTreeAction::Kind::Buffer) continue;
        proto::PasteBufferRequest paste;
        paste.name = item.action.buffer;
        paste.target = *pane;
        paste.delete_after = delete_after;
        auto pasted = co_await run_action_request(server, client, proto::Request::from(std::move(paste)));
        // A failed paste returns before the dismissal below, so the chooser is not closed by this
        // call; buffers pasted earlier stay pasted.
        if (!pasted) co_return pasted;
    }
    co_return co_await mode_tree_runtime::dismiss_mode_tree_with_refresh(server, client);
}

asio::awaitable<Result<void>> perform_buffer_delete(const ServerContext& server, std::uint32_t client) {
    auto selection = co_await chooser_selection(server, client);
    if (!selection) co_return std::unexpected(std::move(selection).error());
    for (const ModeTreeItem& item : selection->items) {
        if (item.action.kind != ModeTreeAction::Kind::Buffer) continue;
        // The name is copied first because the request takes it by move, while the selection is
        // const.
        std::optional<std::string> name = item.action.buffer;
        auto request = proto::Request::make<proto::RequestKind::DeleteBuffer>(std::move(name));
        auto deleted = co_await run_action_request(server, client, std::move(request));
        if (!deleted) co_return deleted;
    }
    co_return co_await mode_tree_runtime::refresh_mode_tree_overlay_if_active(server, client);
}

asio::awaitable<Result<void>> perform_client_detach(const ServerContext& server, std::uint32_t client) {
    auto selection = co_await chooser_selection(server, client);
    if (!selection) co_return std::unexpected(std::move(selection).error());
    bool own = false;
    for (const ModeTreeItem& item : selection->items) {
        if (item.action.kind != ModeTreeAction::Kind::Client) continue;
        // Control clients are tested first and end through their own exit path, so the comparison
        // with the chooser's client applies only to the others.
        if (item.action.control) {
            auto ended = co_await exit_control_client(server, item.action.client, std::string());
            if (!ended) co_return std::unexpected(std::move(ended).error());
            // Two layers are unwrapped here: an outer error stops the action, while an empty inner
            // value means no session to report, so no event is sent and the loop goes on.
            if (*ended) co_await emit_detached(server, std::move(**ended), item.action.client);
        } else if (item.action.client == client) {
            // The chooser's own client is only noted here, so that the other rows are finished
            // while it is still attached: client 4 selecting 4, 7 and 9 detaches 7, 9, then 4.
            own = true;
        } else {
            co_await detach_attached(server, item.action.client);
        }
    }
    if (own) {
        co_await detach_attached(server, client);
        co_return Result<void>{};
    }
    co_return co_await mode_tree_runtime::refresh_mode_tree_overlay_if_active(server, client);
}

}  // namespace zenk::server::mode_tree_actions

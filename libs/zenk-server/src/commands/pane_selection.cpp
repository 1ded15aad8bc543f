// select-pane (by target, with a title, towards a neighbour, marking) and
// last-pane: which pane of a window is active, the marked pane and titles.
#include "handling/road.hpp"
#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/proto/request_payload.hpp"
#include "state/pane_by_id.hpp"
#include "hooks/hook_runtime.hpp"
#include "zenk/types/broken_invariant.hpp"
#include "hooks/lifecycle_emit.hpp"
#include "control/control_registry.hpp"
#include "views/attach_refresh.hpp"

namespace zenk::server {

namespace asio = boost::asio;
using proto::PaneTarget;
using proto::Response;
using proto::Result;
using proto::SessionName;
using proto::WindowTarget;
using proto::ZenkError;
using road::error_response;

namespace {

// Each handler changes the active pane, title or mark in one step under the state lock, and that
// step returns the pane to answer with. Where a selection may leave things as they were, the
// active index is read before the change and compared, so WindowPaneChanged follows only a real
// change. Selection by position and by id share the same locked step and the same follow-up.
// Events, hooks and refreshes run afterwards, from the returned values alone.
core::PaneDirection core_pane_direction(proto::PaneDirection direction) {
    switch (direction) {
        case proto::PaneDirection::Up: return core::PaneDirection::Up;
        case proto::PaneDirection::Down: return core::PaneDirection::Down;
        case proto::PaneDirection::Left: return core::PaneDirection::Left;
        case proto::PaneDirection::Right: return core::PaneDirection::Right;
    }
    // Reached only by a value outside the four enumerators. The switch has no default, so
    // compilers can warn when a new direction is added without a case.
    return core::PaneDirection::Up;
}

// The window's active pane index, when the session and window exist.
std::optional<std::uint32_t> selection_active_pane_of(const ServerState& state, const SessionName& session,
                                                      std::uint32_t window) {
    const core::Session* found = state.sessions.session(session);
    const core::Window* value = found ? found->window_at(window) : nullptr;
    if (!value) return std::nullopt;
    return value->active_pane;
}

// The hook is looked up in the session's scope, while its target names the exact pane. Shared by
// the select form and last-pane.
PendingInlineHook after_select_pane_hook(const PaneTarget& target) {
    return PendingInlineHook{proto::ScopeSelector{target.session_name}, proto::Target{target}, true,
                             proto::HookName::AfterSelectPane};
}

// What the locked step hands to the follow-up: the pane for the answer, and whether the window's
// active pane moved, which decides on the event.
struct PaneSelectionOutcome {
    PaneTarget target;
    bool pane_changed = false;
};

// The select form (no title) or the title form of select-pane, under the
// lock; shared with the selection of a pane named by id.
Result<PaneSelectionOutcome> select_pane_under_lock(ServerState& state, const PaneTarget& target,
                                                    const std::optional<std::string>& title) {
    // The title form ends here and never touches the active pane, so it reports no change. The
    // follow-up then skips WindowPaneChanged but still queues the after-select-pane hook and
    // refreshes the session.
    if (title) {
        if (auto set = state.set_pane_title(target, *title); !set) return std::unexpected(set.error());
        return PaneSelectionOutcome{target, false};
    }
    // Has to be read before the selection, which overwrites it. With pane 0 active, selecting pane
    // 2 counts as a change; selecting pane 2 again does not. For a missing session or window there
    // is no earlier index, so nothing counts as changed, and the error comes from the steps below.
    auto before = selection_active_pane_of(state, target.session_name, target.window_index);
    const bool changed = before && *before != target.pane_index;
    core::Session* session = state.sessions.session_mut(target.session_name);
    if (!session) return std::unexpected(ZenkError::session_not_found(target.session_name.str()));
    if (auto selected = session->select_pane_in_window(target.window_index, target.pane_index); !selected) {
        return std::unexpected(selected.error());
    }
    // The answer takes the active pane from the window itself instead of repeating the request.
    // The selection just succeeded in this window under the same lock, so its absence is a broken
    // invariant and not a user error.
    const core::Window* window = session->window_at(target.window_index);
    if (!window) throw BrokenInvariant("selected pane window must exist");
    return PaneSelectionOutcome{PaneTarget{target.session_name, target.window_index, window->active_pane}, changed};
}

// The answer is taken by value because it is used across suspensions. It is moved into the
// response last, after the event, the hook and the refresh have read from it.
asio::awaitable<Response> select_pane_follow_up(const ServerContext& handler, PaneTarget answer, bool pane_changed,
                                                HookRuntime hooks) {
    if (pane_changed) {
        core::LifecycleEvent event =
            core::lifecycle::WindowPaneChanged{WindowTarget{answer.session_name, answer.window_index}};
        co_await emit(handler, std::move(event), hooks);
    }
    hooks.queue_inline_hook(after_select_pane_hook(answer));
    co_await refresh_attached_session(handler, answer.session_name);
    co_return Response::from(proto::SelectPaneResponse{std::move(answer)});
}

}  // namespace

asio::awaitable<HandleOutcome> commands::select_pane(const ServerContext& server, proto::SelectPaneRequest request,
                                                     const RequestOrigin& origin) {
    auto selected = co_await road::under_state_lock(
        server, [&](ServerState& state) { return select_pane_under_lock(state, request.target, request.title); });
    if (!selected) co_return error_response(selected.error());
    auto response =
        co_await select_pane_follow_up(server, std::move(selected->target), selected->pane_changed, origin.hooks);
    co_return response;
}

asio::awaitable<HandleOutcome> commands::select_pane_adjacent(const ServerContext& server,
                                                              proto::SelectPaneAdjacentRequest request,
                                                              const RequestOrigin& origin) {
    // Refers into the request, which is a by-value parameter and so lives in the coroutine frame
    // until the handler ends.
    const PaneTarget& target = request.target;
    auto selected = co_await road::under_state_lock(server, [&](ServerState& state) -> Result<PaneSelectionOutcome> {
        auto before = selection_active_pane_of(state, target.session_name, target.window_index);
        core::Session* session = state.sessions.session_mut(target.session_name);
        if (!session) return std::unexpected(ZenkError::session_not_found(target.session_name.str()));
        // The pane that becomes active is known only from this result, so the change is found by
        // comparing it with the index read before. If both are the same, the request still
        // succeeds and answers with that pane, but no event is emitted.
        auto now = session->select_adjacent_pane_in_window(target.window_index, target.pane_index,
                                                           core_pane_direction(request.direction));
        if (!now) return std::unexpected(now.error());
        return PaneSelectionOutcome{PaneTarget{target.session_name, target.window_index, *now},
                                    before && *before != *now};
    });
    if (!selected) co_return error_response(selected.error());
    if (selected->pane_changed) {
        core::LifecycleEvent event = core::lifecycle::WindowPaneChanged{
            WindowTarget{selected->target.session_name, selected->target.window_index}};
        co_await emit(server, std::move(event), origin.hooks);
    }
    co_await refresh_attached_session(server, target.session_name);
    co_return Response::from(proto::SelectPaneResponse{std::move(selected->target)});
}

asio::awaitable<HandleOutcome> commands::select_pane_mark(const ServerContext& server,
                                                          proto::SelectPaneMarkRequest request, const RequestOrigin&) {
    const PaneTarget& target = request.target;
    auto marked = co_await road::under_state_lock(server, [&](ServerState& state) -> Result<PaneTarget> {
        // The title is applied before the mark, so a title that cannot be set ends the request
        // with the mark untouched.
        if (request.title) {
            if (auto set = state.set_pane_title(target, *request.title); !set) return std::unexpected(set.error());
        }
        // Clearing drops the mark whichever pane holds it, not only when the target is the marked
        // one.
        if (request.clear_marked) {
            state.marked_pane.reset();
        } else {
            auto pane = pane_id_for_target(state.sessions, target.session_name, target.window_index, target.pane_index);
            if (!pane) return std::unexpected(pane.error());
            // Marking works as a toggle on one mark for the whole server. With nothing marked, the
            // target gets the mark; a second request on the same pane removes it; a request on
            // another pane moves it there. The mark is a pane id and not a position, so it stays
            // with its pane when indexes shift.
            if (state.marked_pane == *pane) {
                state.marked_pane.reset();
            } else {
                state.marked_pane = *pane;
            }
        }
        const core::Session* session = state.sessions.session(target.session_name);
        if (!session) return std::unexpected(ZenkError::session_not_found(target.session_name.str()));
        const core::Window* window = session->window_at(target.window_index);
        if (!window) {
            return std::unexpected(core::invalid_window_target_with_reason(target.session_name, target.window_index,
                                                                           core::kWindowIndexMissing));
        }
        // The answer names the window's active pane, not the pane that was marked: marking pane 2
        // while pane 0 is active answers with index 0.
        return PaneTarget{target.session_name, target.window_index, window->active_pane};
    });
    if (!marked) co_return error_response(marked.error());
    co_await refresh_attached_session(server, target.session_name);
    co_await control::refresh_control_session(server, target.session_name);
    co_return Response::from(proto::SelectPaneResponse{std::move(*marked)});
}

asio::awaitable<HandleOutcome> commands::last_pane(const ServerContext& server, WindowTarget target,
                                                   const RequestOrigin& origin) {
    auto selected =
        co_await road::under_state_lock(server, [&](ServerState& state) { return state.last_pane(target); });
    if (!selected) co_return error_response(selected.error());
    // Emitted after each success without comparing indexes, unlike the select forms. The event
    // names the window, while the hook below gets the pane that state.last_pane returned.
    core::LifecycleEvent event = core::lifecycle::WindowPaneChanged{target};
    co_await emit(server, std::move(event), origin.hooks);
    origin.hooks.queue_inline_hook(after_select_pane_hook(*selected));
    co_await refresh_attached_session(server, target.session_name);
    co_return Response::from(proto::LastPaneResponse{std::move(*selected)});
}

asio::awaitable<HandleOutcome> commands::pane_select_ref(const ServerContext& server, proto::PaneSelectRequest request,
                                                         const RequestOrigin& origin) {
    auto selected = co_await road::under_state_lock(server, [&](ServerState& state) -> Result<PaneSelectionOutcome> {
        // Resolving and selecting share one locked step, so the pane cannot move to another
        // position between the two. From here on the request is the same as a select by position,
        // including the title form.
        auto target = pane_by_id::resolve_pane_target_ref(state, request.target);
        if (!target) return std::unexpected(target.error());
        return select_pane_under_lock(state, *target, request.title);
    });
    if (!selected) co_return error_response(selected.error());
    auto response =
        co_await select_pane_follow_up(server, std::move(selected->target), selected->pane_changed, origin.hooks);
    co_return response;
}

}  // namespace zenk::server

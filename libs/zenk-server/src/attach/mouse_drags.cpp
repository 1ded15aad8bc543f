/*
 * Ties a client's mouse drag to what it moves: a layout border or a pane's copy-mode cursor. The
 * link is the drag handler in the client's registry entry: the two hold functions set it, and
 * `follow_drag` reads it for later reports and clears it when the copy-mode pane is gone or
 * refuses the command. The handler keeps ids, not indexes, so each report finds where the window
 * or pane is now. Registry and state are locked in turn, so every step works from copies and must
 * expect that things have gone since.
 */
#include "attach/mouse_drags.hpp"

#include <string>
#include <utility>
#include <vector>

#include "clients/attach_registry.hpp"
#include "clients/client_registries.hpp"
#include "keys/copy_mode_requests.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "state/server_state.hpp"
#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "zenk/core/session/session.hpp"
#include "hooks/lifecycle_emit.hpp"
#include "views/attach_refresh.hpp"

namespace zenk::server::mouse_drags {

namespace asio = boost::asio;
using core::mouse::MouseClassification;
using core::mouse::MouseDragHandler;
using core::mouse::MouseEventKind;
using proto::PaneTarget;

namespace {

// Marks that no scrollbar slider is grabbed, which leaves 0 free as a real offset. It has to equal
// what the classifier holds in that case, since the offset is compared with it before use.
constexpr std::uint16_t kNoGrab = 0xFFFF;

// What a binding reads of the client's mouse.
struct ClientMouse {
    // The event the client's binding runs for.
    std::optional<MouseClassification> event;
    // None while nothing holds the drag.
    std::optional<MouseDragHandler> handler;
    std::uint16_t slider_grab_offset = kNoGrab;
};

// Copies all three values under one lock, so they belong to the same moment. An unknown client
// gives empty ones, which callers treat like a client without a mouse event or a held drag.
asio::awaitable<ClientMouse> client_mouse(const ServerContext& server, std::uint32_t client) {
    auto registry = co_await server.attached_clients().lock();
    const ActiveAttach* found = registry->find(client);
    if (found == nullptr) co_return ClientMouse{};
    const auto& state = found->mouse.classifier;
    co_return ClientMouse{found->recorded_mouse, state.drag_handler, state.slider_grab_offset};
}

// Only a drag going on takes a handler: its end drops it.
asio::awaitable<void> hold(const ServerContext& server, std::uint32_t client, MouseDragHandler handler) {
    auto registry = co_await server.attached_clients().lock();
    ActiveAttach* found = registry->find_mut(client);
    // The drag can end between the caller's look at the event and this lock; without the button
    // check a handler would be stored with no drag left to end it.
    if (found == nullptr || found->mouse.classifier.drag_button == 0) co_return;
    found->mouse.classifier.drag_handler = std::move(handler);
}

// The rest of the drag goes to no one (what held it went away).
asio::awaitable<void> let_go(const ServerContext& server, std::uint32_t client) {
    auto registry = co_await server.attached_clients().lock();
    if (ActiveAttach* found = registry->find_mut(client)) found->mouse.classifier.drag_handler.reset();
}

// The pointer leads into the state, so it may be used only while the caller holds the state lock.
// Null when the session, window or pane does not exist.
const core::Pane* pane_at(const ServerState& state, const PaneTarget& target) {
    const core::Session* session = state.sessions.session(target.session_name);
    const core::Window* window = session ? session->window_at(target.window_index) : nullptr;
    return window ? window->pane(target.pane_index) : nullptr;
}

std::optional<PaneTarget> pane_by_id(const ServerState& state, const proto::SessionName& session, std::uint32_t id) {
    const core::Session* found = state.sessions.session(session);
    if (found == nullptr) return std::nullopt;
    for (const auto& [index, window] : found->windows) {
        // The position is a place in `panes`, while a target needs the pane's own index, and the
        // two can differ: a pane at position 0 with index 1 must give 1.
        if (auto position = window.position_of_id(proto::PaneId{id})) {
            return PaneTarget{session, index, window.panes[*position].index};
        }
    }
    return std::nullopt;
}

// Finds a window again after its index changed: one that moved from index 2 to 5 keeps its id and
// gives 5.
std::optional<std::uint32_t> window_index_by_id(const core::Session& session, std::uint32_t id) {
    for (const auto& [index, window] : session.windows) {
        if (window.id.value == id) return index;
    }
    return std::nullopt;
}

// The report as it names the pointer's own cell (the first report of a
// drag names where the button went down).
MouseClassification at_pointer(MouseClassification report) {
    // With the button pressed in column 40 and the pointer now in 42, x changes from 40 to 42, so
    // the border moves on the first report already.
    report.x = report.event.x;
    report.y = report.event.y;
    return report;
}

// Moves the held border of the window to the pointer of `report`.
asio::awaitable<void> follow_border(const ServerContext& server, const proto::SessionName& session,
                                    std::uint32_t window_id, const core::LayoutBorder& border,
                                    const MouseClassification& report, const HookRuntime& hooks) {
    const core::mouse::PanePosition cell = core::mouse::window_cell(report);
    // A border on the width axis follows the column, another one the row: for the pointer at cell
    // (30, 8) that is 30 or 8.
    const std::uint16_t to = border.axis == core::Axis::Width ? cell.x : cell.y;
    std::optional<std::uint32_t> moved_window;
    {
        auto state = co_await server.state().lock();
        const core::Session* found = state->sessions.session(session);
        // Looked up anew for each report, since the window may have moved or closed since the
        // border was taken; if it is gone, the report does nothing.
        const auto index = found ? window_index_by_id(*found, window_id) : std::nullopt;
        if (!index) co_return;
        const core::Window* window = found->window_at(*index);
        // Several reports can name the same column or row; stopping here spares them a resize, an
        // event and a redraw.
        if (window->layout && window->layout->border_position(border) == to) co_return;
        auto moved = state->mutate_session_and_resize_terminals(
            session, [&](core::Session& changed) { return changed.drag_border_in_window(*index, border, to); });
        // Two results are nested: the outer tells whether the change could be made, the inner
        // whether the border moved. If either says no, this ends quietly without event or redraw.
        if (moved && *moved) moved_window = *index;
    }
    if (!moved_window) co_return;
    core::LifecycleEvent event = core::lifecycle::WindowLayoutChanged{proto::WindowTarget{session, *moved_window}};
    // Runs after the state lock is released, and only for a border that really moved.
    co_await emit(server, std::move(event), hooks);
    co_await refresh_attached_session(server, session);
}

}  // namespace

asio::awaitable<std::optional<CopyModeMouseContext>> copy_mode_mouse_context(const ServerContext& server,
                                                                             std::uint32_t client,
                                                                             const PaneTarget& target) {
    const ClientMouse mouse = co_await client_mouse(server, client);
    if (!mouse.event) co_return std::nullopt;
    const MouseClassification& event = *mouse.event;
    auto state = co_await server.state().lock();
    const core::Pane* pane = pane_at(*state, target);
    if (pane == nullptr) co_return std::nullopt;
    CopyModeMouseContext context;
    // Over the target pane the event's own cell is used, whether or not a drag is held; the
    // handler matters only when the pointer is elsewhere.
    if (event.pane_id == pane->id.value) {
        const auto cell =
            core::mouse::copy_mode_mouse_context(event, pane->x, pane->y, pane->width, pane->height, pane->id.value);
        if (!cell) co_return std::nullopt;
        context.x = cell->x;
        context.y = cell->y;
        context.scrollbar_row = cell->unclamped_row;
        // Left unset without a grab, so the marker value is never taken for a distance.
        if (mouse.slider_grab_offset != kNoGrab) context.scrollbar_grab_offset = mouse.slider_grab_offset;
        co_return context;
    }
    // A drag copy mode holds goes on outside the pane.
    const bool held = mouse.handler && mouse.handler->kind == MouseDragHandler::Kind::CopyMode &&
                      mouse.handler->pane_id == pane->id.value;
    if (!held) co_return std::nullopt;
    // Only x and y are filled in here: outside the pane there is no scrollbar row or grab offset
    // to report.
    const auto cell = core::mouse::nearest_pane_cell(event, pane->x, pane->y, pane->width, pane->height);
    context.x = cell.x;
    context.y = cell.y;
    co_return context;
}

asio::awaitable<void> hold_drag_in_copy_mode(const ServerContext& server, std::uint32_t client,
                                             const PaneTarget& target) {
    const ClientMouse mouse = co_await client_mouse(server, client);
    // Only a binding run for a `MouseDrag` event takes hold; after a plain press or a key the
    // handler stays as it was.
    if (!mouse.event || mouse.event->kind != MouseEventKind::MouseDrag) co_return;
    std::optional<std::uint32_t> pane_id;
    {
        auto state = co_await server.state().lock();
        if (const core::Pane* pane = pane_at(*state, target)) pane_id = pane->id.value;
    }
    if (!pane_id) co_return;
    MouseDragHandler handler;
    handler.pane_id = *pane_id;
    handler.kind = MouseDragHandler::Kind::CopyMode;
    co_await hold(server, client, std::move(handler));
}

// An error comes only from finding the client. A missing event, window or border counts as success
// with nothing held.
asio::awaitable<proto::Result<void>> hold_drag_on_border(const ServerContext& server, std::uint32_t requester,
                                                         const PaneTarget& target, const HookRuntime& hooks) {
    auto client = co_await resolve_attached_client_pid(server, requester, "resize-pane");
    if (!client) co_return std::unexpected(std::move(client).error());
    const ClientMouse mouse = co_await client_mouse(server, *client);
    if (!mouse.event || !mouse.event->window_id) co_return proto::Result<void>{};
    const MouseClassification& event = *mouse.event;
    std::optional<core::LayoutBorder> border;
    {
        auto state = co_await server.state().lock();
        const core::Session* session = state->sessions.session(target.session_name);
        const core::Window* window = session ? session->window_at(target.window_index) : nullptr;
        // The pointer's cell belongs to the window the event was over, so it must not be looked up
        // in another window's layout. A zoomed window shows a single pane, so its layout's borders
        // are not on the screen.
        if (window == nullptr || window->id.value != *event.window_id || !window->layout || window->zoomed) {
            co_return proto::Result<void>{};
        }
        const core::mouse::PanePosition cell = core::mouse::window_cell(event);
        // Uses the cell the report names, on a drag's first report the one where the button went
        // down, because the pointer may have left the border already. Pressed at column 40 and now
        // at 43, the border is found at 40 and then moved to 43 below.
        border = window->layout->border_at(cell.x, cell.y);
    }
    if (!border) co_return proto::Result<void>{};
    MouseDragHandler handler;
    handler.kind = MouseDragHandler::Kind::Border;
    handler.window_id = *event.window_id;
    handler.border = *border;
    co_await hold(server, *client, std::move(handler));
    co_await follow_border(server, target.session_name, *event.window_id, *border, at_pointer(event), hooks);
    co_return proto::Result<void>{};
}

asio::awaitable<void> follow_drag(const ServerContext& server, std::uint32_t client,
                                  const MouseClassification& report) {
    const ClientMouse mouse = co_await client_mouse(server, client);
    auto session = proto::SessionName::make(report.session_name);
    // Nothing holds the drag, or the report names no valid session: there is nothing to move.
    if (!mouse.handler || !session) co_return;
    const MouseDragHandler& handler = *mouse.handler;
    const HookRuntime hooks;
    if (handler.kind == MouseDragHandler::Kind::Border) {
        co_await follow_border(server, *session, handler.window_id, handler.border, report, hooks);
        co_return;
    }
    std::optional<PaneTarget> target;
    {
        auto state = co_await server.state().lock();
        // The handler knows the pane by id only; the command needs its present window and pane
        // index, and runs after this lock is released.
        target = pane_by_id(*state, *session, handler.pane_id);
    }
    // With an active selection, begin-selection with the mouse only moves
    // the cursor, and the selection's end with it.
    if (target) {
        auto followed = co_await copy_mode_requests::execute_copy_mode_command(server, client, std::move(*target),
                                                                             "begin-selection", {}, 1, hooks);
        if (followed) co_return;
    }
    // Reached when the pane is gone or the command failed. With the handler cleared, further calls
    // for this drag stop at the first check instead of trying again.
    co_await let_go(server, client);
}

// The target holds the indexes of this moment; the lock is released on return, so a later change
// to the session can make them stale.
asio::awaitable<std::optional<PaneTarget>> pane_with_id(const ServerContext& server,
                                                         const proto::SessionName& session, std::uint32_t pane_id) {
    auto state = co_await server.state().lock();
    co_return pane_by_id(*state, session, pane_id);
}

}  // namespace zenk::server::mouse_drags

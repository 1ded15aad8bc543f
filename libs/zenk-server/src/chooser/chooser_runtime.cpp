/*
 * Moves a ModeTreeClientState between two separately locked stores: the server state, which owns
 * sessions, buffers and pane transcripts, and the attach registry, where each client holds its own
 * copy. Opening prepares the state and zoom first, installs the copies, and only then puts the
 * origin pane into its mode. Closing goes the other way: the copies leave the registry first, and
 * the pane mode and zoom are released after. A redraw copies the state out, builds the rows and
 * frame with the registry unlocked, and compares revisions before installing them, so any step
 * that changes a stored chooser must advance its revision first.
 */
#include "chooser/chooser_runtime.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <ctime>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "window_names/automatic_names.hpp"
#include "chooser/mode_tree_render.hpp"
#include "client_modes/client_departure.hpp"
#include "clients/client_registries.hpp"
#include "clients/client_targets.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "format_runtime/attached_counts.hpp"
#include "hooks/hook_runtime.hpp"
#include "state/server_state.hpp"
#include "views/status_messages.hpp"
#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/core/window/window.hpp"
#include "hooks/lifecycle_emit.hpp"
#include "control/control_registry.hpp"
#include "diagnostics/diagnostics.hpp"
#include "chooser/chooser_client_state.hpp"
#include "clients/attached_client_queries.hpp"
#include "views/attach_refresh.hpp"
#include "views/attach_sending.hpp"

namespace zenk::server::mode_tree_runtime {

namespace asio = boost::asio;
using proto::Result;
using proto::SessionName;
using proto::ZenkError;

namespace {

constexpr std::string_view kHelpText =
    "mode-tree: Enter accept  q close  f filter  C-s/C-r search  t tag  C-t tag-all  v preview";
constexpr auto kHelpDisplayTime = std::chrono::milliseconds(1200);

ZenkError client_disappeared() { return ZenkError::server("attached client disappeared"); }

// Saturates instead of wrapping: 7 becomes 8, but the maximum stays the maximum. A wrap to 0 would
// make a newer revision compare lower than every older one.
std::uint64_t chooser_bump(std::uint64_t value) {
    return value == std::numeric_limits<std::uint64_t>::max() ? value : value + 1;
}

// A new chooser revision for the client, published to its attach task.
void advance_chooser_revision(ActiveAttach& client) {
    chooser_slot(client).tree_generation = chooser_bump(chooser_slot(client).tree_generation);
    // The callers that send a removal frame advance first, so that frame carries the same number
    // as the floor and not a lower one.
    client.cells.overlay_floor->store(chooser_slot(client).tree_generation, std::memory_order_release);
}

// Sends the chooser overlay (an empty `frame` removes it); false when the
// client's task has gone.
bool send_chooser_overlay(ActiveAttach& client, std::string frame) {
    // The order rises with each send, while the revision stays the same across redraws of one
    // chooser state. Two redraws at revision 5 may carry orders 11 and 12, which tells the later
    // frame from the earlier.
    client.overlay_order = chooser_bump(client.overlay_order);
    OverlayFrame overlay{chooser_slot(client).tree_generation, std::move(frame), client.switch_generation,
                         client.overlay_order, true};
    // The test reads overlay.frame because `frame` has already been moved from.
    if (overlay.frame.empty()) {
        chooser_slot(client).mode_tree_overlay.reset();
    } else {
        // Stored as a copy, since the overlay itself is moved into the control message below. The
        // slot is updated whether or not the send succeeds.
        chooser_slot(client).mode_tree_overlay = overlay;
    }
    return client.control.send(AttachControl::overlay_frame(std::move(overlay))).has_value();
}

// The overlay stays empty when the build was not asked to render; a redraw treats an empty overlay
// as nothing to send.
struct BuiltChooser {
    ModeTreeBuild build;
    std::string overlay;
};

// With `render`, the rows get their texts only when drawn (`texts` decides
// for a build that is not drawn).
asio::awaitable<BuiltChooser> build_and_render(const ServerContext& server, ModeTreeClientState& chooser,
                                               std::uint32_t client, bool render, mode_tree_build::RowTexts texts) {
    std::vector<ClientSnapshot> clients;
    // Client rows are the only ones that need the snapshots; for other kinds the list stays empty.
    // The snapshots and the attached counts are gathered before the state lock is taken, because
    // gathering the snapshots locks the attach registry and locks are held one at a time.
    if (chooser.kind == ModeTreeKind::Client) clients = co_await mode_tree_clients_snapshot(server);
    const SessionAttachedCounts counts = co_await format_runtime::collect_attached_counts(server);
    auto state = co_await server.state().lock();
    BuiltChooser built;
    // The rebuild settles selection and scroll in the caller's `chooser`, which is passed by
    // reference. This has to come before drawn_rows, which picks the visible rows from the settled
    // state. One state lock covers the rebuild and the drawing, so the rows and the sessions they
    // are drawn from agree.
    built.build = mode_tree_build::rebuild(chooser, *state, counts, clients, client, std::time(nullptr), texts);
    if (render) {
        // Only the rows drawn are expanded.
        mode_tree_build::complete_texts(built.build, chooser, *state, counts,
                                        mode_tree_render::drawn_rows(*state, chooser, built.build));
        built.overlay = mode_tree_render::render_mode_tree_overlay(*state, chooser, built.build);
    }
    co_return built;
}

// Undoes a zoom the chooser made, unless the window is gone or no longer
// zoomed; true when the zoom was toggled back.
asio::awaitable<Result<bool>> unzoom_chooser_pane(const ServerContext& server, const proto::PaneTarget& zoomed) {
    auto state = co_await server.state().lock();
    const core::Session* session = state->sessions.session(zoomed.session_name);
    const core::Window* window = session ? session->window_at(zoomed.window_index) : nullptr;
    // The undo is a toggle, so on a window that is no longer zoomed it would zoom it again. The
    // check and the toggle share one lock, so nothing can change the window between them.
    if (window == nullptr || !window->zoomed || window->pane(zoomed.pane_index) == nullptr) co_return false;
    auto toggled = state->mutate_session_and_resize_terminals(zoomed.session_name, [&](core::Session& value) {
        return value.toggle_zoom_in_window(zoomed.window_index, zoomed.pane_index);
    });
    if (!toggled) co_return std::unexpected(std::move(toggled).error());
    co_return true;
}

// Takes the chooser of every client whose chooser belongs to `session` (or,
// with `by_client_session`, of every client attached to it) and removes its
// overlay; the first state taken.
std::optional<ModeTreeClientState> take_session_choosers(ActiveAttachState& registry, const SessionName& session,
                                                         bool by_client_session) {
    std::optional<ModeTreeClientState> first;
    for (auto& [pid, client] : registry.clients_mut()) {
        // The two tests differ for a client whose current session is not the one its chooser was
        // opened for: the first goes by where the client is now, the second by the session name
        // stored in the chooser.
        const bool belongs = by_client_session ? client.session_name == session
                                               : chooser_slot(client).mode_tree &&
                                                     chooser_slot(client).mode_tree->session_name == session;
        if (!belongs || !chooser_slot(client).mode_tree) continue;
        // Only the first state is kept for the caller, which needs a single copy to release the
        // pane and zoom. The others are dropped by the reset below.
        if (!first) first = std::move(chooser_slot(client).mode_tree);
        // Moving out of an optional leaves it engaged with a moved-from value, so without this
        // reset the client would still count as showing a chooser.
        chooser_slot(client).mode_tree.reset();
        // Advancing before the removal frame is sent also outdates any redraw still being built
        // from the old revision.
        advance_chooser_revision(client);
        (void)send_chooser_overlay(client, {});
    }
    return first;
}

// An opening that failed after its zoom: the zoom goes back and the
// session is redrawn; the error is the opening's.
asio::awaitable<Result<void>> fail_open(const ServerContext& server, std::optional<proto::PaneTarget> zoomed,
                                        SessionName session, ZenkError error) {
    // `zoomed` is set only when this opening did the zoom. Without it nothing on screen has
    // changed, so there is nothing to redraw. A failed unzoom is ignored so that the caller gets
    // the error that stopped the opening.
    if (zoomed) {
        (void)co_await unzoom_chooser_pane(server, *zoomed);
        co_await refresh_attached_session(server, session);
    }
    co_return std::unexpected(std::move(error));
}

// Suspends the coroutine and queues its continuation on its own executor, which gives handlers
// already waiting there a chance to run first.
asio::awaitable<void> yield_to_runtime() {
    auto executor = co_await asio::this_coro::executor;
    co_await asio::post(executor, asio::use_awaitable);
}

// The client a chooser command opens on: the requester when it is attached,
// else the attached client with the smallest ordering key.
asio::awaitable<std::optional<std::uint32_t>> chooser_client_for(const ServerContext& server, std::uint32_t requester) {
    auto registry = co_await server.attached_clients().lock();
    if (registry->find(requester) != nullptr) co_return requester;
    std::optional<std::pair<std::uint64_t, std::uint32_t>> first;
    for (const auto& [pid, client] : registry->clients()) {
        // With registrations 9, 4 and 6 the client registered as 4 is chosen. The comparison is
        // strict, so on a tie the first one met is kept.
        if (!first || client.registration < first->first) first = std::pair(client.registration, pid);
    }
    if (!first) co_return std::nullopt;
    co_return first->second;
}

}  // namespace

asio::awaitable<std::vector<ClientSnapshot>> mode_tree_clients_snapshot(const ServerContext& server) {
    // Read once, so that every snapshot in the list carries the same time.
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    std::vector<ClientSnapshot> snapshots;
    {
        auto registry = co_await server.attached_clients().lock();
        for (const auto& [pid, client] : registry->clients()) {
            // A client told to go stays registered until its task ends; a
            // row drawn for it now (right after the chooser detached it)
            // would outlive it.
            if (client.cells.closed->load(std::memory_order_acquire)) continue;
            // The name is left empty here and filled in after the lock is released.
            snapshots.push_back(ClientSnapshot{std::string(), client.session_name, client.registration, now, pid,
                                               client.size.columns, client.size.rows});
        }
    }
    // The terminal paths are read with the registry released.
    for (ClientSnapshot& snapshot : snapshots)
        snapshot.name = mode_tree_build::attached_client_label(snapshot.client_id);
    co_return snapshots;
}

asio::awaitable<ModeTreeBuild> build_mode_tree(const ServerContext& server, ModeTreeClientState& chooser,
                                               std::uint32_t client, mode_tree_build::RowTexts texts) {
    // With `render` false the overlay stays empty and `texts` decides which rows get their texts.
    // The caller's `chooser` is settled by the call, but the registry keeps its old copy until
    // store_mode_tree_state is called.
    BuiltChooser built = co_await build_and_render(server, chooser, client, false, texts);
    co_return std::move(built.build);
}

asio::awaitable<bool> mode_tree_active(const ServerContext& server, std::uint32_t client) {
    auto registry = co_await server.attached_clients().lock();
    const ActiveAttach* found = registry->find(client);
    // True only for the moment the lock was held; the chooser may close before the caller acts on
    // the answer.
    co_return found != nullptr && chooser_slot(*found).mode_tree.has_value();
}

asio::awaitable<Result<void>> store_mode_tree_state(const ServerContext& server, std::uint32_t client,
                                                    ModeTreeClientState chooser) {
    auto registry = co_await server.attached_clients().lock();
    // Only attachment is required of `client`. When no client of the session shows a chooser any
    // more, the loop stores nothing and the call still succeeds.
    if (registry->find(client) == nullptr) co_return std::unexpected(client_disappeared());
    for (auto& [pid, entry] : registry->clients_mut()) {
        // Skipping clients without a chooser means a store never opens one: a chooser closed while
        // the caller was working on its copy stays closed.
        if (entry.session_name != chooser.session_name || !chooser_slot(entry).mode_tree) continue;
        // A redraw in progress was built from the state being replaced; the new revision keeps it
        // from writing that state back over this one.
        advance_chooser_revision(entry);
        chooser_slot(entry).mode_tree = chooser;
    }
    co_return Result<void>{};
}

asio::awaitable<Result<void>> refresh_mode_tree_overlay_if_active(const ServerContext& server, std::uint32_t client) {
    std::optional<ModeTreeClientState> chooser;
    std::uint64_t revision = 0;
    {
        auto registry = co_await server.attached_clients().lock();
        const ActiveAttach* found = registry->find(client);
        if (found == nullptr) co_return std::unexpected(client_disappeared());
        if (!chooser_slot(*found).mode_tree) co_return Result<void>{};
        // The state and its revision are copied under one lock, so they belong together when they
        // are compared after the build.
        chooser = chooser_slot(*found).mode_tree;
        revision = chooser_slot(*found).tree_generation;
    }
    // RowTexts::Later is enough, because the rows that get drawn have their texts completed during
    // rendering.
    BuiltChooser built = co_await build_and_render(server, *chooser, client, true, mode_tree_build::RowTexts::Later);
    std::vector<ActiveAttach> gone;
    {
        auto registry = co_await server.attached_clients().lock();
        auto& clients = registry->clients_mut();
        for (auto it = clients.begin(); it != clients.end();) {
            ActiveAttach& entry = it->second;
            // The registry was unlocked during the build, so each client is checked again. If the
            // copy was taken at revision 12 and a store has since moved a client to 13, that
            // client keeps its newer state and gets no frame from this build.
            const bool same = entry.session_name == chooser->session_name && chooser_slot(entry).mode_tree &&
                              chooser_slot(entry).tree_generation == revision;
            // Writes back the selection and scroll settled by the rebuild. The revision is not
            // advanced, so clients sharing it go on sharing it.
            if (same) chooser_slot(entry).mode_tree = chooser;
            // The send comes last, so it is tried only for a matching client that is not
            // suspended, and only with something to draw. A suspended client still gets the
            // settled state above. Falling past this branch therefore means the send failed
            // because the client's task has gone.
            if (!same || entry.suspended || built.overlay.empty() || send_chooser_overlay(entry, built.overlay)) {
                ++it;
                continue;
            }
            // The entry is moved out before the erase destroys it, and erase returns the next
            // valid position.
            gone.push_back(std::move(entry));
            it = clients.erase(it);
        }
    }
    // Runs after the registry lock is released, since departure handling awaits. It is called even
    // with an empty list.
    co_await client_modes::clients_departed(server, std::move(gone));
    co_await control::refresh_control_session(server, chooser->session_name);
    co_return Result<void>{};
}

namespace {

// Rebuilds and redraws the choosers of the clients `shows` picks (suspended
// clients aside), once per session and revision: one refresh reaches every
// client that shares it.
template <class Picks>
asio::awaitable<void> refresh_mode_trees_of(const ServerContext& server, Picks shows) {
    // The clients are collected under the lock and refreshed after it, because each refresh takes
    // the same lock itself.
    std::vector<std::uint32_t> clients;
    {
        auto registry = co_await server.attached_clients().lock();
        std::set<std::pair<std::string, std::uint64_t>> refreshed;
        for (const auto& [pid, entry] : registry->clients()) {
            const auto& chooser = chooser_slot(entry).mode_tree;
            if (!chooser || entry.suspended || !shows(entry, *chooser)) continue;
            // emplace reports true only for a new pair. Of three clients in one session, two at
            // revision 4 and one at 6, two are listed: one for each revision.
            if (refreshed.emplace(entry.session_name.str(), chooser_slot(entry).tree_generation).second) {
                clients.push_back(pid);
            }
        }
    }
    // A client that detached since the list was made yields an error, which is dropped so that the
    // remaining choosers are still refreshed.
    for (std::uint32_t client : clients) (void)co_await refresh_mode_tree_overlay_if_active(server, client);
}

}  // namespace

asio::awaitable<void> refresh_session_mode_trees(const ServerContext& server, const SessionName& session) {
    // The lambda refers to `session` by reference, which holds because the refresh is awaited to
    // its end here. Starting it detached would need a copy.
    co_await refresh_mode_trees_of(
        server, [&](const ActiveAttach& entry, const ModeTreeClientState&) { return entry.session_name == session; });
}

asio::awaitable<void> refresh_buffer_choosers(const ServerContext& server) {
    co_await refresh_mode_trees_of(server, [](const ActiveAttach&, const ModeTreeClientState& chooser) {
        return chooser.kind == ModeTreeKind::Buffer;
    });
}

asio::awaitable<void> refresh_tree_choosers(const ServerContext& server) {
    co_await refresh_mode_trees_of(server, [](const ActiveAttach&, const ModeTreeClientState& chooser) {
        // Client choosers are included because each client row carries the name of the session the
        // client is attached to.
        return chooser.kind == ModeTreeKind::Tree || chooser.kind == ModeTreeKind::Client;
    });
}

asio::awaitable<Result<void>> show_mode_tree_help(const ServerContext& server, std::uint32_t client) {
    auto session = co_await attached_session_name(server, client);
    if (!session) co_return std::unexpected(std::move(session).error());
    // Counted before the state lock is taken, as the count is awaited and the frames below need
    // it.
    const std::uint64_t attached = co_await control::session_client_count(server, *session);
    std::string frame;
    std::string restore;
    {
        auto state = co_await server.state().lock();
        const core::Session* found = state->sessions.session(*session);
        if (found == nullptr) co_return std::unexpected(ZenkError::session_not_found(session->str()));
        // The help frame and the frame that restores the status line are made from the same locked
        // state.
        StatusMessageFrames frames = status_message_frames(*state, *found, attached, kHelpText);
        frame = std::move(frames.shown);
        restore = std::move(frames.restore);
    }
    (void)co_await send_attached_overlay(server, *session, std::move(frame), std::move(restore), kHelpDisplayTime);
    co_return Result<void>{};
}

namespace {

// The chooser taken off its clients: its origin pane leaves the chooser's
// mode and its zoom is undone; the sessions to redraw.
asio::awaitable<Result<std::vector<SessionName>>> release_chooser(const ServerContext& server,
                                                                  const ModeTreeClientState& kept) {
    if (kept.origin_pane) {
        const proto::PaneTarget origin = *kept.origin_pane;
        bool changed = false;
        {
            auto state = co_await server.state().lock();
            // A pane killed while the chooser was open has no mode to reset.
            if (auto handle = state->transcript_handle(origin)) {
                // Only a tree mode is cleared. If the pane has entered another mode since the
                // chooser opened, that mode stays and no change is reported.
                changed = (*handle)->with([](PaneTranscript& transcript) {
                    if (!transcript.mode || !std::holds_alternative<PaneTreeMode>(*transcript.mode)) return false;
                    transcript.mode.reset();
                    return true;
                });
            }
        }
        // The window name refresh and the event run with the state lock released, and only when a
        // mode was really cleared.
        if (changed) {
            proto::WindowTarget window{origin.session_name, origin.window_index};
            (void)co_await alerts::refresh_automatic_window_name(server, std::move(window));
            core::LifecycleEvent event = core::lifecycle::PaneModeChanged{origin};
            const HookRuntime hooks;
            co_await emit(server, std::move(event), hooks);
        }
    }
    std::vector<SessionName> sessions{kept.session_name};
    if (kept.zoomed) {
        auto unzoomed = co_await unzoom_chooser_pane(server, *kept.zoomed);
        // The pane mode has already been reset at this point and stays so; the caller gets the
        // error in place of the sessions to redraw.
        if (!unzoomed) co_return std::unexpected(std::move(unzoomed).error());
        // The zoomed pane's session is usually the chooser's own; the check keeps it from being
        // redrawn twice.
        if (std::find(sessions.begin(), sessions.end(), kept.zoomed->session_name) == sessions.end()) {
            sessions.push_back(kept.zoomed->session_name);
        }
    }
    co_return sessions;
}

}  // namespace

asio::awaitable<Result<std::vector<SessionName>>> dismiss_mode_tree(const ServerContext& server, std::uint32_t client) {
    SessionName session;
    {
        auto registry = co_await server.attached_clients().lock();
        const ActiveAttach* found = registry->find(client);
        if (found == nullptr) co_return std::unexpected(client_disappeared());
        // No chooser is a success with nothing to redraw, so dismissing twice does no harm.
        if (!chooser_slot(*found).mode_tree) co_return std::vector<SessionName>{};
        session = chooser_slot(*found).mode_tree->session_name;
    }
    std::optional<ModeTreeClientState> kept;
    {
        auto registry = co_await server.attached_clients().lock();
        // Passing true closes the chooser of every client now attached to that session.
        kept = take_session_choosers(*registry, session, true);
    }
    // The lock was released between the lookup and the take, so another dismissal may have got
    // there first; whoever took the state releases it.
    if (!kept) co_return std::vector<SessionName>{};
    co_return co_await release_chooser(server, *kept);
}

asio::awaitable<Result<void>> dismiss_mode_tree_with_refresh(const ServerContext& server, std::uint32_t client) {
    auto sessions = co_await dismiss_mode_tree(server, client);
    if (!sessions) co_return std::unexpected(std::move(sessions).error());
    // When the client has detached meanwhile, its own redraw is skipped, but the sessions below
    // are still redrawn. Otherwise the client is redrawn first and the coroutine yields before the
    // wider redraw.
    if (auto own = co_await attached_session_name(server, client)) {
        co_await refresh_attached_client(server, *own, client);
        co_await yield_to_runtime();
    }
    for (const SessionName& session : *sessions) co_await refresh_attached_session(server, session);
    co_return Result<void>{};
}

std::optional<ModeTreeClientState> take_departing_chooser(ActiveAttach& client) {
    if (!chooser_slot(client).mode_tree) return std::nullopt;
    // Only the registry side is undone here. The pane mode and the zoom need the state lock, so
    // the returned state must be handed to release_departed_chooser once the registry lock is
    // free.
    std::optional<ModeTreeClientState> left = std::move(chooser_slot(client).mode_tree);
    chooser_slot(client).mode_tree.reset();
    advance_chooser_revision(client);
    (void)send_chooser_overlay(client, {});
    return left;
}

asio::awaitable<void> release_departed_chooser(const ServerContext& server, ModeTreeClientState left) {
    {
        auto registry = co_await server.attached_clients().lock();
        // With two clients showing the chooser, the first to leave ends here and the second,
        // finding none left, releases the pane and zoom.
        for (const auto& [pid, entry] : registry->clients()) {
            // Another client of the session still shows it: its pane keeps
            // the mode.
            if (entry.session_name == left.session_name && chooser_slot(entry).mode_tree) co_return;
        }
    }
    auto sessions = co_await release_chooser(server, left);
    if (!sessions) {
        // There is no result to carry the error back to a caller, so it is raised as a warning.
        diag_warn("tree chooser left by its client not released: " + sessions.error().message());
        co_return;
    }
    for (const SessionName& session : *sessions) co_await refresh_attached_session(server, session);
}

asio::awaitable<void> dismiss_mode_tree_for_session(const ServerContext& server, const SessionName& session) {
    auto registry = co_await server.attached_clients().lock();
    (void)take_session_choosers(*registry, session, false);
}

asio::awaitable<Result<void>> open_mode_tree(const ServerContext& server, ModeTreeLaunch launch,
                                             std::uint32_t requester, std::optional<std::uint32_t> read_only_user,
                                             const HookRuntime& hooks) {
    const std::string command(mode_tree::kind_command(launch.kind));
    const auto client = co_await chooser_client_for(server, requester);
    if (!client) co_return std::unexpected(ZenkError::server(command + " requires an attached client"));
    if (auto own = co_await check_read_only_overlay_client(server, *client, read_only_user); !own) co_return own;
    auto session = co_await attached_session_name(server, *client);
    if (!session) co_return std::unexpected(std::move(session).error());
    const auto cycle = mode_tree::default_order_seq(launch.kind);
    // None means no order was asked for and is accepted for every kind; any other key has to be in
    // the kind's own cycle.
    if (launch.sort_key != ModeTreeSortKey::None &&
        std::find(cycle.begin(), cycle.end(), launch.sort_key) == cycle.end()) {
        co_return std::unexpected(ZenkError::server("invalid sort order for " + command));
    }
    ModeTreeClientState chooser = mode_tree::state_for_launch(launch, *session);
    chooser.read_only_user = read_only_user;
    // Without an input target the chooser still opens, with no origin pane, and the later steps on
    // that pane are skipped.
    if (auto origin = co_await attached_input_target(server, *client)) chooser.origin_pane = std::move(*origin);

    // Nothing to list: any chooser of the client closes, and nothing opens.
    bool empty = false;
    // Only buffer and client choosers can be found empty here; a tree chooser goes on to open.
    if (launch.kind == ModeTreeKind::Buffer) {
        auto state = co_await server.state().lock();
        empty = state->buffers.entries().empty();
    } else if (launch.kind == ModeTreeKind::Client) {
        empty = (co_await mode_tree_clients_snapshot(server)).empty();
    }
    if (empty) co_return co_await dismiss_mode_tree_with_refresh(server, *client);

    // Every step that can fail comes before the chooser is installed; a
    // failure after the zoom undoes it.
    {
        auto state = co_await server.state().lock();
        if (launch.zoom) {
            const core::Session* found = state->sessions.session(*session);
            if (found == nullptr) co_return std::unexpected(ZenkError::session_not_found(session->str()));
            const std::uint32_t window_index = found->active_window;
            const core::Window* window = found->window_at(window_index);
            // A window already zoomed is left alone and `zoomed` stays unset, so closing the
            // chooser does not undo a zoom it did not make.
            if (window != nullptr && !window->zoomed) {
                const std::uint32_t pane_index = window->active_pane;
                auto zoomed = state->mutate_session_and_resize_terminals(*session, [&](core::Session& value) {
                    return value.toggle_zoom_in_window(window_index, pane_index);
                });
                if (!zoomed) co_return std::unexpected(std::move(zoomed).error());
                chooser.zoomed = proto::PaneTarget{*session, window_index, pane_index};
            }
        }
        // At the Sessions level every row starts collapsed. Other levels expand each session, and
        // Panes expands each window too: a session with windows 0 and 2 adds one session key and
        // two window keys.
        if (launch.kind == ModeTreeKind::Tree && chooser.tree_level != ModeTreeLevel::Sessions) {
            for (const auto& [name, each] : state->sessions.iter()) {
                chooser.expanded.insert(mode_tree::session_key(name.str()));
                if (chooser.tree_level != ModeTreeLevel::Panes) continue;
                for (const auto& [index, window] : each.windows) {
                    chooser.expanded.insert(mode_tree::window_key(name.str(), index));
                }
            }
        }
    }
    if (chooser.origin_pane) {
        std::optional<ZenkError> missing;
        {
            auto state = co_await server.state().lock();
            // Looked up before any client is touched, so a pane that has gone ends the opening
            // while only the zoom has to be undone.
            auto handle = state->transcript_handle(*chooser.origin_pane);
            if (!handle) missing = std::move(handle).error();
        }
        if (missing) co_return co_await fail_open(server, chooser.zoomed, *session, std::move(*missing));
    }
    bool installed = false;
    {
        auto registry = co_await server.attached_clients().lock();
        for (auto& [pid, entry] : registry->clients_mut()) {
            if (entry.session_name != *session || entry.suspended) continue;
            // A read-only requester's chooser goes to its own user's clients.
            if (read_only_user && entry.uid != *read_only_user) continue;
            // A client already showing a chooser has it replaced; the new revision outdates
            // redraws of the old one.
            advance_chooser_revision(entry);
            chooser_slot(entry).mode_tree = chooser;
            installed = true;
        }
    }
    // Possible when the session's clients have all left or been suspended during the awaits above,
    // or when none belongs to the read-only user.
    if (!installed) {
        ZenkError error = ZenkError::server(command + " requires an attached client");
        co_return co_await fail_open(server, chooser.zoomed, *session, std::move(error));
    }
    if (chooser.origin_pane) {
        bool changed = false;
        {
            auto state = co_await server.state().lock();
            // Looked up again because the lock was released since the first check. If the pane has
            // gone by now, the chooser stays open and the mode change is skipped.
            if (auto handle = state->transcript_handle(*chooser.origin_pane)) {
                const std::string_view mode = mode_tree::kind_mode_name(launch.kind);
                changed = (*handle)->with([&](PaneTranscript& transcript) { return transcript.enter_mode_tree(mode); });
            }
        }
        // The event is emitted outside the state lock, and not at all when the pane's mode did not
        // change.
        if (changed) {
            core::LifecycleEvent event = core::lifecycle::PaneModeChanged{*chooser.origin_pane};
            co_await emit(server, std::move(event), hooks);
        }
    }
    // No overlay has been sent so far; the chooser appears with this redraw of the session.
    co_await refresh_attached_session(server, *session);
    co_return Result<void>{};
}

}  // namespace zenk::server::mode_tree_runtime

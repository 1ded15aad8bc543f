#include "alerts/pane_alerts.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <string>
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "zenk/async/task_set.hpp"
#include "window_names/automatic_names.hpp"
#include "alerts/silence_timers.hpp"
#include "alerts/window_alerts.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/core/window/window.hpp"
#include "context/async_guarded.hpp"
#include "race/race.hpp"
#include "context/server_context.hpp"
#include "diagnostics/diagnostics.hpp"
#include "hooks/hook_runtime.hpp"
#include "hooks/lifecycle_emit.hpp"
#include "state/server_state.hpp"
#include "views/attach_refresh.hpp"

namespace zenk::server::alerts {

namespace asio = boost::asio;
using proto::PaneId;
using proto::SessionName;

namespace {

void report_chunk_task_failure(std::string_view label, std::exception_ptr failure) {
    diag_warn(std::string(label) + " failed: " + async::describe_failure(failure));
}

// A window that took a new automatic name: control clients are told, as of
// a rename by hand ("%window-renamed"), so that what they show follows the
// program running. The name is the window's state, not a command of the
// user's: no hook runs for it.
asio::awaitable<void> announce_automatic_name(const ServerContext& server, proto::WindowTarget window) {
    co_await emit(server, core::lifecycle::WindowRenamed{std::move(window)}, HookRuntime::notices_only());
}

// The runtime session whose output registry holds the pane now: pane ids
// are never reused, so a pane whose session was renamed is still found.
std::optional<SessionName> runtime_session_of(const ServerState& state, const SessionName& named, PaneId pane) {
    if (auto it = state.pane_outputs.find(named); it != state.pane_outputs.end() && it->second.contains(pane)) {
        return named;
    }
    for (const auto& [runtime, panes] : state.pane_outputs) {
        if (panes.contains(pane)) return runtime;
    }
    return std::nullopt;
}

// The pane's window in the session, when the session holds it.
const core::Window* window_holding(const core::Session& session, PaneId pane, std::uint32_t& index) {
    auto found = session.window_index_for_pane_id(pane);
    if (!found) return nullptr;
    index = *found;
    return session.window_at(*found);
}

// The session's clients see the pane but follow another one: the pane is
// in the current window, is not its active pane, and no other pane is
// zoomed over it.
bool shown_unfollowed(const core::Session& session, PaneId pane) {
    const core::Window* current = session.window_at(session.active_window);
    if (current == nullptr || !current->contains_pane_id(pane)) return false;
    const core::Pane* active = current->active();
    if (active == nullptr) return true;
    if (active->id == pane) return false;
    return !current->zoomed;
}

// The check of the window's name that the pane's output left owed, made
// when it is due unless one was made since. The server is not kept alive
// while the check waits.
asio::awaitable<void> check_owed_name(WeakServerContext weak, std::shared_ptr<PendingPaneChunks> pending,
                                      PaneOutputNotice notice, NameCheckPacer::Clock::time_point due) {
    co_await detail::sleep_for(due - NameCheckPacer::Clock::now());
    if (!pending->names().still_owed()) co_return;
    auto upgraded = weak.upgrade();
    if (!upgraded) co_return;
    ServerContext server = std::move(*upgraded);
    std::vector<SessionName> renamed;
    std::optional<proto::WindowTarget> window;
    {
        auto state = co_await server.state().lock();
        // A pane or window gone, or a window renamed by hand, owes nothing;
        // the next output finds the last check old enough.
        auto place = pane_chunk_place(*state, notice.session_name, PaneId{notice.pane_id}, notice.generation);
        if (!place) co_return;
        window = proto::WindowTarget{place->session, place->window_index};
        auto inputs = automatic_name_inputs(*state, *window);
        if (!inputs) co_return;
        renamed = sync_automatic_window_name(*state, *window);
        pending->names().checked(NameCheckPacer::Clock::now(), *inputs);
    }
    for (const SessionName& session : renamed) co_await refresh_attached_session(server, session);
    if (!renamed.empty()) co_await announce_automatic_name(server, std::move(*window));
}

}  // namespace

bool PendingPaneChunks::add(std::uint64_t bells) {
    std::lock_guard lock(mutex_);
    bells_ = bells > UINT64_MAX - bells_ ? UINT64_MAX : bells_ + bells;
    if (waiting_) return false;
    waiting_ = true;
    return true;
}

std::optional<PendingPaneChunks::Clock::time_point> PendingPaneChunks::gather_until(Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    if (!last_take_ || now - *last_take_ >= kGathering) return std::nullopt;
    return *last_take_ + kGathering;
}

std::uint64_t PendingPaneChunks::take(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    waiting_ = false;
    last_take_ = now;
    return std::exchange(bells_, 0);
}

void PendingPaneChunks::drop() {
    std::lock_guard lock(mutex_);
    waiting_ = false;
    bells_ = 0;
}

bool pane_alerts_enabled() {
    static const bool enabled = [] {
        const char* value = std::getenv("ZENK_PANE_ALERTS");
        return value == nullptr || std::string_view(value) != "off";
    }();
    return enabled;
}

PaneOutputCallback pane_alert_callback(const ServerContext& server, const asio::any_io_executor& executor) {
    install_silence_runtime(server, executor);
    return [weak = server.downgrade(), executor, pending = std::make_shared<PendingPaneChunks>()](
               const PaneOutputNotice& notice) {
        if (!pending->add(notice.bell_count)) return;
        auto handler = weak.upgrade();
        if (!handler) {
            pending->drop();
            return;
        }
        if (notice.bell_count == 0) {
            auto state = handler->state().try_lock();
            if (state && pane_chunk_comes_to_nothing(**state, notice, &pending->names(), &pending->monitoring())) {
                pending->drop();
                return;
            }
        }
        async::spawn_logged(executor, handle_pane_chunks(std::move(*handler), pending, notice), "pane output task",
                            report_chunk_task_failure);
    };
}

std::optional<PaneChunkPlace> pane_chunk_place(const ServerState& state, const SessionName& runtime_session,
                                               PaneId pane, std::optional<std::uint64_t> generation) {
    auto runtime = runtime_session_of(state, runtime_session, pane);
    if (!runtime || !state.pane_output_generation_matches(*runtime, pane, generation)) return std::nullopt;

    // The window's alerts belong to the session the pane's objects are filed
    // under; a linked window whose owner left goes by the first session (in
    // name order) that still holds it.
    const core::Session* owner = state.sessions.session(*runtime);
    std::uint32_t index = 0;
    const core::Window* window = owner ? window_holding(*owner, pane, index) : nullptr;
    if (window == nullptr) {
        for (const auto& [name, session] : state.sessions.iter()) {
            std::uint32_t found = 0;
            if (owner != nullptr && window != nullptr && !(name < owner->name)) continue;
            if (const core::Window* holding = window_holding(session, pane, found)) {
                owner = &session;
                window = holding;
                index = found;
            }
        }
    }
    if (window == nullptr) return std::nullopt;

    PaneChunkPlace place{owner->name, owner->id, index, window->id, {}};
    for (const auto& [name, session] : state.sessions.iter()) {
        if (shown_unfollowed(session, pane)) place.redraw.push_back(name);
    }
    std::ranges::sort(place.redraw);
    return place;
}

namespace {

bool window_monitors_output(const core::options::OptionStore& options, const SessionName& session,
                            std::uint32_t window_index, WindowMonitoring* monitoring) {
    if (monitoring != nullptr && monitoring->known && monitoring->options == options.generation() &&
        monitoring->window_index == window_index && monitoring->session == session) {
        return monitoring->monitored;
    }
    const bool monitored = alert_flags_enabled(options, session, window_index, kActivityFlag) ||
                           silence_seconds(options, session, window_index) != 0;
    if (monitoring != nullptr) *monitoring = WindowMonitoring{true, options.generation(), session, window_index, monitored};
    return monitored;
}

}  // namespace

bool pane_chunk_comes_to_nothing(const ServerState& state, const PaneOutputNotice& notice,
                                 const NameCheckPacer* names, WindowMonitoring* monitoring) {
    auto place = pane_chunk_place(state, notice.session_name, PaneId{notice.pane_id}, notice.generation);
    if (!place || !place->redraw.empty()) return false;
    const core::Session* session = state.sessions.session(place->session);
    const core::Window* window = session != nullptr ? session->window_at(place->window_index) : nullptr;
    if (window == nullptr) return false;
    const bool names_follow = follows_automatic_name(state, place->session, place->window_index, *window);
    if (names_follow && names == nullptr) return false;
    // Recording the activity again must change nothing: it is pending
    // already, and no silence is pending for the output to end.
    if ((window->alert_flags & kActivityFlag) == 0 || (window->alert_flags & kSilenceFlag) != 0) return false;
    if (window_monitors_output(state.options, place->session, place->window_index, monitoring)) return false;
    return !names_follow || names->output_changes_nothing(NameCheckPacer::Clock::now());
}

asio::awaitable<void> handle_pane_chunks(ServerContext server, std::shared_ptr<PendingPaneChunks> pending,
                                         PaneOutputNotice notice) {
    // A burst of output is one task: the chunks of the next moment join it
    // (a client draws at most this often anyway). A chunk after a quiet
    // moment waits only for the tasks already woken by it, among them the
    // attach task that draws it: its client sees the output first.
    using Clock = PendingPaneChunks::Clock;
    if (auto until = pending->gather_until(Clock::now())) {
        co_await detail::sleep_for(*until - Clock::now());
    } else {
        co_await detail::let_others_run();
    }
    const std::uint64_t bells = pending->take(Clock::now());
    std::optional<PaneChunkPlace> place;
    std::vector<SessionName> renamed;
    std::optional<NameCheckPacer::Clock::time_point> owed_check;
    {
        auto state = co_await server.state().lock();
        place = pane_chunk_place(*state, notice.session_name, PaneId{notice.pane_id}, notice.generation);
        // The same hold: the name is taken for the window just found.
        if (place) {
            const proto::WindowTarget window{place->session, place->window_index};
            if (auto inputs = automatic_name_inputs(*state, window)) {
                const auto now = NameCheckPacer::Clock::now();
                const auto decision = pending->names().on_output(now, *inputs);
                if (decision.check_now) {
                    renamed = sync_automatic_window_name(*state, window);
                    pending->names().checked(now, *inputs);
                }
                owed_check = decision.check_at;
            }
        }
    }
    if (!place) co_return;
    if (owed_check) {
        async::spawn_logged(co_await asio::this_coro::executor,
                            check_owed_name(server.downgrade(), pending, notice, *owed_check), "window name check",
                            report_chunk_task_failure);
    }
    for (const SessionName& session : renamed) co_await refresh_attached_session(server, session);
    if (!renamed.empty()) {
        co_await announce_automatic_name(server, proto::WindowTarget{place->session, place->window_index});
    }
    // Control clients have the output as %output already: terminals only.
    for (const SessionName& session : place->redraw) {
        if (std::ranges::find(renamed, session) == renamed.end()) co_await refresh_attached_terminals(server, session);
    }
    const std::uint8_t flags = bells != 0 ? kBellFlag | kActivityFlag : kActivityFlag;
    co_await alerts_queue_window(std::move(server), WindowRef{place->session_id.value, place->window_id.value}, flags);
}

}  // namespace zenk::server::alerts

/*
 * Draws and redraws the clocks of a session. Entering the mode starts a timer task, which wakes at
 * each second, checks under the state lock that its generation is still the pane's, and then asks
 * for a refresh; the refresh renders all visible clocks of the session into one string and queues
 * it to the clients. Rendering needs the state lock and sending needs the attach registry lock,
 * and the two are never held together here. A count of live timers lets a refresh return early, so
 * a timer has to be spawned before its clock is first drawn.
 */
#include "clock_mode/clock_mode.hpp"

#include <time.h>

#include <atomic>
#include <utility>
#include <vector>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zenk/async/task_set.hpp"
#include "zenk/core/screen/screen_writer.hpp"
#include "zenk/render/renderer/clock_mode.hpp"
#include "client_modes/client_departure.hpp"
#include "client_modes/client_mode_stack.hpp"
#include "clients/client_registries.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "overlays/overlay_refresh.hpp"
#include "panes/pane_transcript.hpp"
#include "state/server_state.hpp"
#include "views/attach_target_composition.hpp"

namespace zenk::server::clock_mode {

namespace asio = boost::asio;

namespace {

// Clock timers alive in the process. A clock is drawn only while the timer
// of its entry runs (it ends at the first tick after the pane left the
// mode), so with none alive no clock is on view and a redraw skips the
// state lock it would take to look for one.
std::atomic<std::uint64_t> live_clock_timers{0};

// A timer's place in that count, held by the timer task for its life.
class ClockTimerLease {
public:
    // Acquire and release order pairs this with the load in refresh_clock_overlays_for_session.
    ClockTimerLease() { live_clock_timers.fetch_add(1, std::memory_order_acq_rel); }
    // The lease is moved into the coroutine's frame, so several objects exist for one timer. Only
    // the last holder may count down: one addition, one subtraction, however many moves.
    ClockTimerLease(ClockTimerLease&& other) noexcept : held_(std::exchange(other.held_, false)) {}
    ClockTimerLease(const ClockTimerLease&) = delete;
    ClockTimerLease& operator=(const ClockTimerLease&) = delete;
    ClockTimerLease& operator=(ClockTimerLease&&) = delete;
    ~ClockTimerLease() {
        if (held_) live_clock_timers.fetch_sub(1, std::memory_order_acq_rel);
    }

private:
    bool held_ = true;
};

// A pane without a transcript counts as showing no clock, where clock_generation_of reports an
// error instead.
bool pane_shows_clock(const ServerState& state, const proto::SessionName& session, proto::PaneId pane) {
    const PaneTranscriptHandle* handle = state.find_transcript(session, pane);
    if (handle == nullptr) return false;
    return (*handle)->with([](PaneTranscript& t) { return t.mode && std::holds_alternative<PaneClockMode>(*t.mode); });
}

// The generation of the pane's clock mode; none when the pane is in another
// mode or none; an error when the pane or its transcript is gone.
proto::Result<std::optional<std::uint64_t>> clock_generation_of(const ServerState& state,
                                                                const proto::PaneTarget& pane) {
    auto handle = state.transcript_handle(pane);
    if (!handle) return std::unexpected(std::move(handle).error());
    return (*handle)->with([](PaneTranscript& t) -> std::optional<std::uint64_t> {
        if (!t.mode) return std::nullopt;
        if (const auto* clock = std::get_if<PaneClockMode>(&*t.mode)) return clock->generation;
        return std::nullopt;
    });
}

// The lease is a by-value parameter, so it lives in the coroutine's frame and is given back
// however the task ends, even when it is destroyed while waiting.
asio::awaitable<void> run_clock_mode_timer(WeakServerContext weak, proto::PaneTarget pane, std::uint64_t generation,
                                           ClockTimerLease lease) {
    (void)lease;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    std::optional<int> drawn_second;
    for (;;) {
        timer.expires_after(sleep_to_next_second(std::chrono::system_clock::now()));
        boost::system::error_code ignored;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        const std::tm now = local_time(std::chrono::system_clock::now());
        // The sleep runs on the steady clock but is computed from the system clock, so it can end
        // a little early. Waking at 41.9999 after drawing second 41 gives 41 again; the loop then
        // sleeps the short remainder and draws at 42. On the first pass drawn_second is empty and
        // never equal.
        if (drawn_second == now.tm_sec) continue;
        drawn_second = now.tm_sec;

        // The strong hold lasts for one tick only and is dropped before the next sleep, so a
        // sleeping timer does not keep the server alive.
        auto server = weak.upgrade();
        if (!server) co_return;
        proto::Result<std::optional<std::uint64_t>> current;
        {
            // The lock is confined to this block because the refresh below takes the state lock
            // itself.
            auto state = co_await server->state().lock();
            current = clock_generation_of(*state, pane);
        }
        // Ends on an error (pane gone), on an empty value (mode left) and on another number (mode
        // entered again, which has its own timer).
        if (!current || *current != generation) co_return;
        co_await refresh_clock_overlays_for_session(*server, pane.session_name);
    }
}

}  // namespace

std::chrono::microseconds sleep_to_next_second(std::chrono::system_clock::time_point now) {
    using std::chrono::microseconds;
    constexpr microseconds second = std::chrono::seconds(1);
    const auto since_epoch = std::chrono::duration_cast<microseconds>(now.time_since_epoch());
    // A negative remainder would lengthen the sleep beyond a second: 0.3 s before the epoch would
    // give 1.3 s.
    if (since_epoch < microseconds::zero()) return second;
    // At 12.300000 s the remainder is 300000 and the sleep 700000 microseconds. Exactly on a
    // second the remainder is 0 and the sleep a full second, so the result is never zero and the
    // timer loop cannot spin.
    return second - since_epoch % second;
}

std::tm local_time(std::chrono::system_clock::time_point now) {
    // localtime_r is not required to read the TZ setting itself, so tzset has to run first. The
    // static's initialiser runs once, even with several threads arriving together.
    static const bool zone_loaded = [] {
        ::tzset();
        return true;
    }();
    (void)zone_loaded;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm broken{};
    // On failure the fields are all zero, which reads as 00:00:00.
    if (::localtime_r(&seconds, &broken) == nullptr) broken = std::tm{};
    return broken;
}

std::vector<std::uint32_t> visible_clock_pane_indexes(const ServerState& state, const proto::SessionName& session) {
    std::vector<std::uint32_t> indexes;
    const core::Session* found = state.sessions.session(session);
    if (found == nullptr) return indexes;
    const core::Window* window = found->window_at(found->active_window);
    if (window == nullptr) return indexes;
    if (window->zoomed) {
        const core::Pane* active = window->active();
        // The transcript is looked up by the pane's id, while the renderer is given its index in
        // the window.
        if (active != nullptr && pane_shows_clock(state, session, active->id)) indexes.push_back(active->index);
        return indexes;
    }
    for (const core::Pane& pane : window->panes) {
        if (pane_shows_clock(state, session, pane.id)) indexes.push_back(pane.index);
    }
    return indexes;
}

std::string render_session_clock_overlay(const ServerState& state, const proto::SessionName& session,
                                         const std::tm& now) {
    const core::Session* found = state.sessions.session(session);
    if (found == nullptr) return {};
    const std::vector<std::uint32_t> panes = visible_clock_pane_indexes(state, session);
    if (panes.empty()) return {};
    return render::clock_mode::render_clock_overlay(session_as_drawn(state, *found), state.options, panes, now);
}

std::string render_clock_restore_for_pane(const ServerState& state, const proto::PaneTarget& pane) {
    const core::Session* session = state.sessions.session(pane.session_name);
    if (session == nullptr || session->active_window != pane.window_index) return {};
    const core::Window& window = session->window();
    if (window.zoomed && window.active_pane != pane.pane_index) return {};
    const std::optional<proto::PaneId> id = session->pane_id_in_window(pane.window_index, pane.pane_index);
    if (!id) return {};
    auto lines = state.pane_visible_lines(pane);
    if (!lines) return {};
    const std::optional<PaneScreenState> screen = state.pane_screen_state(pane.session_name, *id);
    // Without a screen state the cursor is treated as hidden.
    const bool cursor_visible = screen && (screen->mode & core::mode::kCursorVisible) != 0;
    const render::clock_mode::ClockRestoreEntry entries[] = {{pane.pane_index, std::move(*lines)}};
    return render::clock_mode::render_clock_restore_frame(session_as_drawn(state, *session), state.options, entries,
                                                          cursor_visible);
}

asio::awaitable<void> send_session_overlay(const ServerContext& server, proto::SessionName session, std::string bytes,
                                           bool persistent) {
    // Clients that are gone or need their menu redrawn are only noted under the registry lock; the
    // work for them waits until it is released. Covered clients are kept by id, since a reference
    // into the registry could dangle by then.
    std::vector<ActiveAttach> gone;
    std::vector<std::uint32_t> covered;
    {
        auto attached = co_await server.attached_clients().lock();
        auto& clients = attached->clients_mut();
        for (auto it = clients.begin(); it != clients.end();) {
            ActiveAttach& client = it->second;
            if (client.session_name != session || client.suspended || client_modes::covers_view_of(client)) {
                ++it;
                continue;
            }
            // A clock's pane under a menu or popup is drawn over it: the
            // menu or popup goes over the clock again below.
            if (client_modes::persistent_overlay_of(client)) covered.push_back(it->first);
            // The clock draws only over its panes, each second: it takes the
            // client's current overlay order rather than a newer one, so the
            // restore of a message shown meanwhile is still due and puts the
            // status line back when the message's time is up.
            OverlayFrame overlay{std::nullopt, bytes, client.switch_generation, client.overlay_order, persistent};
            // A failed send means the attach task no longer listens. The entry is moved out before
            // the erase, because clients_departed still needs it, and the loop goes on from the
            // iterator that erase returns.
            if (!client.control.send(AttachControl::overlay_frame(std::move(overlay)))) {
                gone.push_back(std::move(client));
                it = clients.erase(it);
                continue;
            }
            ++it;
        }
    }
    co_await client_modes::clients_departed(server, std::move(gone));
    for (std::uint32_t client : covered) (void)co_await refresh_interactive_overlay_if_active(server, client);
}

asio::awaitable<void> refresh_clock_overlays_for_session(const ServerContext& server, proto::SessionName session) {
    if (live_clock_timers.load(std::memory_order_acquire) == 0) co_return;
    std::string bytes;
    {
        auto state = co_await server.state().lock();
        bytes = render_session_clock_overlay(*state, session, local_time(std::chrono::system_clock::now()));
    }
    // Sending an empty overlay is avoided when no visible pane shows a clock, though a timer runs
    // somewhere.
    if (bytes.empty()) co_return;
    co_await send_session_overlay(server, std::move(session), std::move(bytes), true);
}

void spawn_clock_mode_timer(const ServerContext& server, const asio::any_io_executor& executor,
                            proto::PaneTarget pane, std::uint64_t generation) {
    // The lease is created while the arguments are evaluated, so the count is already up when this
    // returns, even if the task has not run yet. The caller can therefore draw at once.
    async::spawn_logged(executor,
                        run_clock_mode_timer(server.downgrade(), std::move(pane), generation, ClockTimerLease()),
                        "clock mode timer");
}

}  // namespace zenk::server::clock_mode

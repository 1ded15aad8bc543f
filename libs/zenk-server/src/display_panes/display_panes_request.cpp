// display-panes: labels the panes of a session's current window on every
// client of the session and arms each client to take a typed label; the
// labels go with a pick, a cancel or the display's time-out.
#include <chrono>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zenk/async/task_set.hpp"
#include "client_modes/client_departure.hpp"
#include "client_modes/client_mode_stack.hpp"
#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "zenk/render/renderer/display_panes.hpp"
#include "zenk/render/renderer/pane_screen.hpp"
#include "clients/input_hold.hpp"
#include "clients/client_registries.hpp"
#include "handling/road.hpp"
#include "display_panes/display_panes.hpp"
#include "display_panes/display_panes_state.hpp"
#include "views/attach_target_composition.hpp"
#include "hooks/lifecycle_emit.hpp"
#include "display_panes/display_panes_client_state.hpp"
#include "control/control_registry.hpp"

namespace zenk::server {

namespace asio = boost::asio;
using proto::ZenkError;
using render::display_panes::DisplayPaneTarget;

namespace {

// Stops at the largest value instead of wrapping to 0, so an order or generation number never goes
// back below one already handed out.
std::uint64_t next_number(std::uint64_t value) {
    return value == std::numeric_limits<std::uint64_t>::max() ? value : value + 1;
}

// Caps the duration while it is still unsigned: a request for 2^64-1 ms becomes the longest wait,
// where a direct cast to the signed type would give -1.
std::chrono::milliseconds display_wait(std::uint64_t duration_ms) {
    const auto longest = static_cast<std::uint64_t>(display_panes::kLongestDisplayPanesWait.count());
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(duration_ms, longest)));
}

// What the request renders once for every client.
struct DisplayPanesFrames {
    // The labels alone, drawn without the view under them.
    std::string overlay;
    // The view without labels. It goes in front of the labels in a frame and is also kept per
    // client as the state's `clear_frame`.
    std::string base;
    // The active window at rendering time. The session may move to another window before the
    // request is done, so later steps compare against this.
    std::uint32_t window_index = 0;
    std::uint32_t pane_count = 0;
    std::uint64_t duration_ms = 0;
};

// One client's display as this request armed it. The generation goes along with the client number
// because a later display on the same client takes a new one. The timer is set only for a
// non-blocking request.
struct ArmedDisplay {
    std::uint32_t client = 0;
    std::uint64_t generation = 0;
    std::shared_ptr<asio::steady_timer> timer;
};

// Ends the display of that generation once its wait is over; a display that
// ended first cancels the wait and the task ends with it.
asio::awaitable<void> display_panes_timeout(WeakServerContext weak, std::shared_ptr<asio::steady_timer> timer,
                                            std::uint32_t client, std::uint64_t generation) {
    // A cancelled wait arrives here as an error value rather than an exception, so a display that
    // ended early finishes the task quietly.
    boost::system::error_code ended;
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ended));
    if (ended) co_return;
    // The task holds the server only weakly while it waits, so a pending time-out doesn't keep the
    // context alive.
    std::optional<ServerContext> server = weak.upgrade();
    if (!server) co_return;
    (void)co_await display_panes::clear_display_panes_state(*server, client, generation, true);
}

// Sends the labels to every client of the session that is not suspended:
// over the view without labels, or alone over a tree chooser, menu or popup.
// False when no client took them.
asio::awaitable<bool> send_display_panes_overlay(const ServerContext& server, const proto::SessionName& session,
                                                 const DisplayPanesFrames& frames) {
    bool shown = false;
    // Clients whose send failed are moved out here under the registry lock and reported only after
    // the block has released it.
    std::vector<ActiveAttach> gone;
    {
        auto registry = co_await server.attached_clients().lock();
        auto& clients = registry->clients_mut();
        for (auto it = clients.begin(); it != clients.end();) {
            ActiveAttach& client = it->second;
            if (client.session_name != session || client.suspended) {
                ++it;
                continue;
            }
            // Raised before the frame is built, so the frame carries a number above the client's
            // previous overlay, until the counter reaches its maximum.
            client.overlay_order = next_number(client.overlay_order);
            const bool persistent = client_modes::persistent_overlay_of(client);
            // A client with a persistent overlay gets only the labels, since the base view would
            // paint over what it shows. The others get base and labels in one frame, so both
            // arrive together.
            std::string frame = persistent ? frames.overlay : frames.base + frames.overlay;
            OverlayFrame overlay{std::nullopt, std::move(frame), client.switch_generation, client.overlay_order, false};
            // A failed send means the client can no longer be reached. Its record is moved out
            // first and the emptied entry erased at once, with `erase` giving the next iterator.
            if (!client.control.send(AttachControl::overlay_frame(std::move(overlay)))) {
                gone.push_back(std::move(client));
                it = clients.erase(it);
                continue;
            }
            shown = true;
            ++it;
        }
    }
    co_await client_modes::clients_departed(server, std::move(gone));
    co_return shown;
}

}  // namespace

// Renders the frames under the state lock, sends them, then arms the clients under the registry
// lock, and finally waits or leaves the wait to tasks. The two locks are taken in turn and never
// held together here, so the session can change or vanish between the steps, and each later block
// looks it up again.
asio::awaitable<HandleOutcome> commands::display_panes(const ServerContext& server, proto::DisplayPanesRequest request,
                                                       const RequestOrigin& origin) {
    const proto::SessionName session = request.target;
    // Counted before the state lock is taken, because the count needs the registries' own locks.
    const std::size_t attached = co_await control::session_client_count(server, session);
    DisplayPanesFrames frames;
    {
        auto state = co_await server.state().lock();
        const core::Session* found = state->sessions.session(session);
        // Leaves before any client has been sent a frame or armed.
        if (found == nullptr) co_return road::error_response(ZenkError::session_not_found(session.str()));
        const core::Session drawn = session_as_drawn(*state, *found);
        const RuntimeFormatExpander expander(*state, attached);
        frames.overlay = render::display_panes::render_display_panes_overlay(drawn, state->options);
        const std::string body = render::render_with_attached_count_prompt_and_pane_title(
            drawn, state->options, attached, std::nullopt, std::nullopt, expander);
        frames.base = render::display_panes::render_display_panes_clear_with_base(drawn, state->options, body);
        // With no separate clearing frame, the plain body serves as the base, so `clear_frame`
        // still holds the view.
        if (frames.base.empty()) frames.base = body;
        frames.window_index = found->active_window;
        frames.pane_count = render::display_panes::display_panes_label_count(drawn, state->options);
        frames.duration_ms = display_panes::display_panes_duration_ms(
            request.duration_ms, state->options.resolve(&session, proto::OptionName::DisplayPanesTime));
    }

    // Sending comes before arming: when no client took the labels, the request fails without
    // leaving a client in label-typing state.
    if (!co_await send_display_panes_overlay(server, session, frames)) {
        co_return road::error_response(ZenkError::message("no current client"));
    }

    // Read afresh after the send. If the session has gone by now the list stays empty, and the
    // first digit typed matches nothing and cancels.
    std::vector<DisplayPaneTarget> labels;
    {
        auto state = co_await server.state().lock();
        if (const core::Session* found = state->sessions.session(session)) {
            labels = render::display_panes::display_pane_targets(session_as_drawn(*state, *found), state->options);
        }
    }
    std::optional<std::string> command_template;
    // With `no_command` the template stays unset, and a pick then runs nothing.
    if (!request.no_command) {
        command_template = request.command_template ? std::move(*request.command_template)
                                                    : std::string(display_panes::kDefaultTemplate);
    }

    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    const std::chrono::milliseconds wait = display_wait(frames.duration_ms);
    std::vector<ArmedDisplay> armed;
    {
        auto registry = co_await server.attached_clients().lock();
        for (auto& [pid, client] : registry->clients_mut()) {
            if (client.session_name != session) continue;
            // A new generation for each display lets a time-out of an earlier one be told apart
            // from the display that replaces it.
            display_panes_slot(client).display_panes_generation =
                next_number(display_panes_slot(client).display_panes_generation);
            ArmedDisplay display{pid, display_panes_slot(client).display_panes_generation, nullptr};
            // Each client gets its own copy of the labels, base frame and template, with an empty
            // typed text, so typing on one client doesn't affect the others.
            DisplayPanesClientState state{session, frames.window_index, labels, {}, frames.base, command_template,
                                          display.generation};
            state.read_only_user = origin.read_only_user;
            if (request.non_blocking) {
                // The timer is shared between the client's state, through its owner object, and
                // the time-out task. Ending the display drops the owner, which ends the wait.
                display.timer = std::make_shared<asio::steady_timer>(executor, wait);
                state.timeout = display_panes::own_display_panes_timeout(display.timer);
            }
            // A display that was up is replaced; its time-out ends with it.
            display_panes_slot(client).display_panes = std::move(state);
            // The keys typed after the binding that showed them choose.
            input_hold::release_input_hold(client);
            armed.push_back(std::move(display));
        }
    }

    std::optional<proto::PaneTarget> active;
    {
        auto state = co_await server.state().lock();
        if (const core::Session* found = state->sessions.session(session)) {
            // The event is sent only if the labelled window still exists and is still the current
            // one; otherwise the active pane found here would not belong to the display.
            if (found->window_at(frames.window_index) != nullptr && found->active_window == frames.window_index) {
                active = proto::PaneTarget{session, frames.window_index, found->active_pane_index()};
            }
        }
    }
    // Emitted after the state lock is released, from the copy of the target taken under it.
    if (active) {
        core::LifecycleEvent event = core::lifecycle::PaneModeChanged{*active};
        co_await emit(server, std::move(event), origin.hooks);
    }

    // A non-blocking request starts one task per armed client and answers at once, so each display
    // can end on its own.
    if (request.non_blocking) {
        for (ArmedDisplay& display : armed) {
            async::spawn_logged(executor,
                                display_panes_timeout(server.downgrade(), std::move(display.timer), display.client,
                                                      display.generation),
                                "display-panes time-out");
        }
    } else {
        // A blocking request uses a single timer for all its clients and holds back the answer
        // until the wait has run. Clearing then names each display by generation.
        asio::steady_timer timer(executor, wait);
        boost::system::error_code ended;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ended));
        for (const ArmedDisplay& display : armed) {
            (void)co_await display_panes::clear_display_panes_state(server, display.client, display.generation, true);
        }
    }

    // Window and pane count come from the first rendering, so the answer describes the labels that
    // were sent even if panes have changed since.
    proto::DisplayPanesResponse answer{proto::WindowTarget{session, frames.window_index}, frames.pane_count};
    co_return proto::Response::from(std::move(answer));
}

}  // namespace zenk::server

/*
 * Takes the pane labels off attached clients and draws them again over new frames. Removal drops
 * the label state under the registry lock, then passes a DisplayPanesRedraw to the step that sends
 * a frame without labels or lets the client's open modes draw themselves. Redrawing the labels
 * copies what it needs from the registry, renders under the state lock, and goes back to the
 * registry to send. Since the locks are taken in turn, an entry may change between them and is
 * looked up again. Overlay frames carry numbers kept in the client's entry.
 */
#include "display_panes/display_panes.hpp"

#include <limits>
#include <memory>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zenk/render/renderer/display_panes.hpp"
#include "clients/client_registries.hpp"
#include "context/async_guarded.hpp"
#include "display_panes/display_panes_state.hpp"
#include "client_modes/client_mode_stack.hpp"
#include "state/server_state.hpp"
#include "views/attach_target_composition.hpp"
#include "display_panes/display_panes_client_state.hpp"
#include "control/control_registry.hpp"

namespace zenk::server {

namespace asio = boost::asio;

// The lambda holds its own shared_ptr to the timer, so the timer outlives this owner until the
// posted cancel has run.
DisplayPanesTimeoutOwner::~DisplayPanesTimeoutOwner() {
    asio::post(timer->get_executor(), [wait = timer] { wait->cancel(); });
}

namespace display_panes {

namespace {

// Stops at the maximum instead of wrapping to 0, so the number does not go backwards: 7 gives 8,
// 18446744073709551615 stays as it is.
std::uint64_t bumped(std::uint64_t value) {
    return value == std::numeric_limits<std::uint64_t>::max() ? value : value + 1;
}

}  // namespace

std::shared_ptr<DisplayPanesTimeoutOwner> own_display_panes_timeout(std::shared_ptr<asio::steady_timer> timer) {
    return std::make_shared<DisplayPanesTimeoutOwner>(std::move(timer));
}

asio::awaitable<bool> display_panes_active(const ServerContext& server, std::uint32_t client) {
    auto registry = co_await server.attached_clients().lock();
    const ActiveAttach* found = registry->find(client);
    co_return found != nullptr && display_panes_slot(*found).display_panes.has_value();
}

asio::awaitable<std::optional<std::string>> render_attached_display_panes_clear_frame(const ServerContext& server,
                                                                                      std::uint32_t client) {
    proto::SessionName session;
    render::OuterTerminalContext terminal;
    {
        // Name and terminal are copied out because the entry may be changed or removed once this
        // guard is gone.
        auto registry = co_await server.attached_clients().lock();
        const ActiveAttach* found = registry->find(client);
        if (found == nullptr) co_return std::nullopt;
        session = found->session_name;
        terminal = found->terminal;
    }
    const std::size_t attached = co_await control::session_client_count(server, session);
    auto state = co_await server.state().lock();
    const core::Session* found = state->sessions.session(session);
    // The session may have ended since its name was copied; the caller then falls back to its
    // stored frame.
    if (found == nullptr) co_return std::nullopt;
    auto composed = attach_target_for_session_with_prompt(*state, session, attached, std::nullopt, terminal);
    if (!composed) co_return std::nullopt;
    std::string frame = render::display_panes::render_display_panes_clear_with_base(
        session_as_drawn(*state, *found), state->options, composed->frame);
    // No labels in the window as it is now: the view itself has none.
    if (frame.empty()) frame = std::move(composed->frame);
    co_return frame;
}

asio::awaitable<proto::Result<void>> redraw_without_display_panes(const ServerContext& server,
                                                                  DisplayPanesRedraw redraw) {
    // With a persistent overlay open, a plain frame sent here would cover it, so that case goes to
    // the mode stack below.
    if (!co_await client_modes::persistent_overlay_open(server, redraw.client)) {
        std::optional<std::string> fresh = co_await render_attached_display_panes_clear_frame(server, redraw.client);
        // A fresh frame is preferred because the panes may have changed since the labels were
        // drawn. With neither a fresh nor a stored frame nothing is sent, and the call still
        // succeeds.
        std::string frame = fresh ? std::move(*fresh) : std::move(redraw.clear_frame);
        if (!frame.empty()) {
            OverlayFrame overlay{std::nullopt, std::move(frame), redraw.switch_count, redraw.order, false};
            (void)redraw.sender.send(AttachControl::overlay_frame(std::move(overlay)));
        }
        co_return proto::Result<void>{};
    }
    // The labels were drawn over a tree chooser, menu or popup: they put
    // themselves back, in the stack's order.
    co_await client_modes::draw_modes_over(
        server, client_modes::FrameSent{client_modes::FrameSent::Kind::Uncovered, {}, {redraw.client}});
    co_return proto::Result<void>{};
}

// Works in three passes: note the clients that show labels, render the labels, then send them to
// clients whose display is still the same one.
asio::awaitable<void> redraw_display_panes_labels(const ServerContext& server,
                                                  const std::vector<std::uint32_t>& clients) {
    struct Shown {
        std::uint32_t client = 0;
        // Compared again before sending, to recognise a display that was replaced in the meantime.
        std::uint64_t generation = 0;
        proto::SessionName session;
        std::uint32_t window_index = 0;
        std::string labels;
    };
    std::vector<Shown> shown;
    {
        auto registry = co_await server.attached_clients().lock();
        for (std::uint32_t client : clients) {
            const ActiveAttach* found = registry->find(client);
            if (found == nullptr || !display_panes_slot(*found).display_panes) continue;
            const DisplayPanesClientState& display = *display_panes_slot(*found).display_panes;
            shown.push_back(Shown{client, display.generation, display.session, display.window_index, {}});
        }
    }
    if (shown.empty()) co_return;
    {
        auto state = co_await server.state().lock();
        for (Shown& labels : shown) {
            const core::Session* found = state->sessions.session(labels.session);
            // Labels of a window no longer shown would name panes that are not there.
            if (found == nullptr || found->active_window != labels.window_index) continue;
            labels.labels =
                render::display_panes::render_display_panes_overlay(session_as_drawn(*state, *found), state->options);
        }
    }
    auto registry = co_await server.attached_clients().lock();
    for (Shown& labels : shown) {
        // An empty string marks an entry skipped by the render pass, or one whose render gave
        // nothing.
        if (labels.labels.empty()) continue;
        ActiveAttach* found = registry->find_mut(labels.client);
        // Labels noted at generation 4 are dropped if the client has since moved on to generation
        // 5 or has no display left.
        if (found == nullptr || !display_panes_slot(*found).display_panes ||
            display_panes_slot(*found).display_panes->generation != labels.generation) {
            continue;
        }
        found->overlay_order = bumped(found->overlay_order);
        OverlayFrame overlay{std::nullopt, std::move(labels.labels), found->switch_generation, found->overlay_order,
                             false};
        (void)found->control.send(AttachControl::overlay_frame(std::move(overlay)));
    }
}

asio::awaitable<proto::Result<bool>> clear_display_panes_state(const ServerContext& server, std::uint32_t client,
                                                               std::optional<std::uint64_t> expected_generation,
                                                               bool redraw) {
    std::optional<DisplayPanesRedraw> pending;
    {
        auto registry = co_await server.attached_clients().lock();
        ActiveAttach* found = registry->find_mut(client);
        // Nothing to remove is a plain false, not an error, so clearing twice is harmless.
        if (found == nullptr || !display_panes_slot(*found).display_panes) co_return false;
        if (expected_generation && display_panes_slot(*found).display_panes->generation != *expected_generation)
            co_return false;
        // The stored frame has to be moved out first, because the reset destroys the state that
        // holds it.
        std::string clear_frame = std::move(display_panes_slot(*found).display_panes->clear_frame);
        display_panes_slot(*found).display_panes.reset();
        if (redraw) {
            // The number is taken under the same lock as the removal; without a redraw it stays
            // unchanged.
            found->overlay_order = bumped(found->overlay_order);
            pending = DisplayPanesRedraw{client, found->control, found->switch_generation, found->overlay_order,
                                         std::move(clear_frame)};
        }
    }
    // Runs after the guard above is released, since the redraw locks the registry itself. If it
    // fails, the labels are already gone.
    if (pending) {
        auto redrawn = co_await redraw_without_display_panes(server, std::move(*pending));
        if (!redrawn) co_return std::unexpected(std::move(redrawn).error());
    }
    co_return true;
}

}  // namespace display_panes

}  // namespace zenk::server

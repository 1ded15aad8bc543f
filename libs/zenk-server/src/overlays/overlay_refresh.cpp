/*
 * Turns a client's overlay state into terminal bytes and queues them, or an empty frame, on the
 * control channel held in the client's attach entry. Redraw and removal both raise the entry's
 * `overlay_order` under the registry lock and stamp their frame with an order and the
 * `switch_generation`. Both clearing functions run through `take_client_overlay`, which empties
 * the slot first, then ends the job if asked, sends the empty frame and finally refreshes the
 * whole client. Registry locks sit in their own blocks, so drawing, hanging up and refreshing
 * happen with none held.
 */
#include "overlays/overlay_refresh.hpp"

#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "clients/client_registries.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "overlays/menu_overlay.hpp"
#include "overlays/popup_job.hpp"
#include "overlays/popup_surface.hpp"
#include "views/attach_refresh.hpp"
#include "zenk/core/capture/capture.hpp"
#include "zenk/core/input/terminal_screen.hpp"
#include "zenk/text/utf8.hpp"
#include "overlays/overlay_client_state.hpp"

namespace zenk::server {

namespace asio = boost::asio;

namespace {

// Saturates instead of wrapping: 7 becomes 8, but the largest value stays as it is, so a later
// frame's order is never lower than an earlier one's.
std::uint64_t overlay_bump(std::uint64_t value) {
    return value == std::numeric_limits<std::uint64_t>::max() ? value : value + 1;
}

proto::ZenkError overlay_client_disappeared() { return proto::ZenkError::server("attached client disappeared"); }

// The visible rows of the popup's screen as plain text, without the blank
// rows at the end.
std::vector<std::string> popup_surface_lines(const PopupSurface& surface) {
    // The transcript leaves the callback as a string of its own, so the decoding and splitting
    // below need no further access to the surface, which the reader keeps feeding.
    const std::string captured = surface.with([](const core::TerminalScreen& terminal) {
        return terminal.screen().capture_transcript(core::CaptureRange{}, core::RenderOptions{});
    });
    // A job may print bytes that are not valid UTF-8; lossy decoding replaces them rather than
    // failing the draw.
    const std::string text = text::decode_utf8_lossy(captured);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // With `<=` the piece after the last newline is taken too, even when empty: "a\n\nb\n" gives
    // "a", "", "b", "", and the loop below then drops only the last one. Without a further newline
    // `end` is the size, so `start` passes it and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// The popup's box and title; its surface's text inside.
std::string render_popup_state(const PopupOverlayState& popup) {
    render::overlay::PopupRenderSpec spec;
    // A popup without a surface leaves `lines` empty and still gets its box and title.
    if (popup.surface) spec.lines = popup_surface_lines(*popup.surface);
    spec.title = popup.title;
    spec.popup_style = popup.style;
    spec.border_style = popup.border_style;
    spec.rect = popup.rect;
    spec.box_lines = popup.border_lines;
    return render::overlay::render_popup_overlay(spec);
}

}  // namespace

std::string render_client_overlay(const ClientOverlayState& overlay) {
    if (const MenuOverlayState* menu = overlay.menu()) return render_menu(*menu);
    // The variant has just two alternatives, so once `menu()` is null `popup()` cannot be, and the
    // dereference holds.
    const PopupOverlayState& popup = *overlay.popup();
    std::string bytes = render_popup_state(popup);
    if (popup.menu) bytes += render_menu(*popup.menu);
    return bytes;
}

asio::awaitable<bool> client_overlay_active(const ServerContext& server, std::uint32_t client) {
    auto registry = co_await server.attached_clients().lock();
    // A client that has left counts as having no overlay here, whereas a redraw reports it as an
    // error.
    const ActiveAttach* found = registry->find(client);
    co_return found != nullptr && overlay_slot(*found).overlay_state.has_value();
}

asio::awaitable<proto::Result<void>> refresh_interactive_overlay_if_active(const ServerContext& server,
                                                                          std::uint32_t client) {
    // Copying a popup also copies its `shared_ptr` to the surface, so the surface stays alive
    // while it is drawn even if the overlay is removed meanwhile.
    std::optional<ClientOverlayState> copy;
    {
        auto registry = co_await server.attached_clients().lock();
        const ActiveAttach* found = registry->find(client);
        if (found == nullptr) co_return std::unexpected(overlay_client_disappeared());
        if (!overlay_slot(*found).overlay_state || found->suspended) co_return proto::Result<void>{};
        copy = *overlay_slot(*found).overlay_state;
    }
    std::string bytes = render_client_overlay(*copy);
    {
        // The entry is looked up afresh: the client may have left or been suspended while the lock
        // was released, so the earlier pointer must not be reused.
        auto registry = co_await server.attached_clients().lock();
        ActiveAttach* found = registry->find_mut(client);
        if (found == nullptr) co_return std::unexpected(overlay_client_disappeared());
        // If the copy had generation 4 and a new overlay with 5 took its place during the drawing,
        // these bytes are dropped and the order is not raised.
        if (!overlay_slot(*found).overlay_state ||
            overlay_slot(*found).overlay_state->generation() != copy->generation() || found->suspended) {
            co_return proto::Result<void>{};
        }
        // Raising the order and sending under the same lock queues concurrent redraws in the order
        // of their numbers.
        found->overlay_order = overlay_bump(found->overlay_order);
        OverlayFrame frame{std::nullopt, std::move(bytes), found->switch_generation, found->overlay_order, true};
        (void)found->control.send(AttachControl::overlay_frame(std::move(frame)));
    }
    co_return proto::Result<void>{};
}

namespace {

// Takes the overlay off the entry (when `generation` is none or is the
// overlay's) and sends the empty frame; with `end_job` a popup's job is hung
// up once the lock is released.
asio::awaitable<proto::Result<void>> take_client_overlay(const ServerContext& server, std::uint32_t client,
                                                         bool end_job, std::optional<std::uint64_t> generation) {
    // These carry what the later steps need out of the locked block, since the entry may be gone
    // by the time they run.
    std::optional<async::Sender<AttachControl>> sender;
    std::uint64_t switch_count = 0;
    std::uint64_t order = 0;
    PopupJobHandle job;
    proto::SessionName session;
    {
        auto registry = co_await server.attached_clients().lock();
        ActiveAttach* found = registry->find_mut(client);
        if (found == nullptr) co_return std::unexpected(overlay_client_disappeared());
        session = found->session_name;
        // Without a generation this check is skipped, and an empty slot does not stop the removal:
        // the order is still raised and an empty frame sent.
        if (generation &&
            (!overlay_slot(*found).overlay_state || overlay_slot(*found).overlay_state->generation() != *generation)) {
            co_return proto::Result<void>{};
        }
        // Emptying the slot under the lock makes a redraw already in progress find no overlay at
        // its second look, so it cannot send the old box again.
        std::optional<ClientOverlayState> taken = std::exchange(overlay_slot(*found).overlay_state, std::nullopt);
        if (taken && end_job) {
            // Moving the handle out keeps the job alive past this block, so `terminate` runs
            // without the lock. Otherwise the handle goes with `taken`, and `~PopupJob` hangs the
            // job up if it was the last one.
            if (PopupOverlayState* popup = taken->popup()) job = std::move(popup->job);
        }
        found->overlay_order = overlay_bump(found->overlay_order);
        order = found->overlay_order;
        switch_count = found->switch_generation;
        sender = found->control;
    }
    // SIGHUP to the job's process group; its waiter then reaps it.
    if (job) job->terminate();
    {
        // The numbers may have moved on while the lock was free, so the frame takes the current
        // ones; if the client has left, those read at the removal stay.
        auto registry = co_await server.attached_clients().lock();
        if (const ActiveAttach* found = registry->find(client)) {
            order = found->overlay_order;
            switch_count = found->switch_generation;
        }
    }
    OverlayFrame frame{std::nullopt, std::string(), switch_count, order, true};
    (void)sender->send(AttachControl::overlay_frame(std::move(frame)));
    // What the overlay covered is drawn from the client's last whole frame,
    // which output drawn since as deltas has left behind: the client is
    // drawn again as it is now.
    co_await refresh_attached_client(server, session, client);
    co_return proto::Result<void>{};
}

}  // namespace

asio::awaitable<proto::Result<void>> clear_interactive_overlay(const ServerContext& server, std::uint32_t client,
                                                              bool end_job) {
    // No generation is passed, so whatever overlay is open at that moment is removed.
    co_return co_await take_client_overlay(server, client, end_job, std::nullopt);
}

asio::awaitable<proto::Result<void>> clear_interactive_overlay_of_generation(const ServerContext& server,
                                                                            std::uint32_t client,
                                                                            std::uint64_t generation) {
    co_return co_await take_client_overlay(server, client, false, generation);
}

}  // namespace zenk::server

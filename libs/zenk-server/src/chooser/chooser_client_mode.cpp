/*
 * Plugs the tree chooser into the client mode interface. ChooserClientMode holds no state of its
 * own: it answers questions about a client from that client's chooser slot and passes the work on
 * to the chooser runtime and input code. Raw bytes enter through take_input, which packs callbacks
 * for the decoding loop, while keys and mouse events that are already decoded enter through
 * take_key and take_mouse. Keys are offered to the bindings before the chooser sees them, mouse
 * events are not. After a frame was sent, draw_over either rebuilds the chooser or sends its
 * stored overlay again through restore_mode_tree_overlay_if_active.
 */
#include "chooser/chooser_client_mode.hpp"

#include <string>
#include <utility>

#include "chooser/chooser_client_state.hpp"
#include "chooser/chooser_input.hpp"
#include "chooser/chooser_keys.hpp"
#include "chooser/chooser_runtime.hpp"
#include "clients/client_registries.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "diagnostics/diagnostics.hpp"
#include "client_modes/prompt_key.hpp"
#include "chooser/mode_tree_render.hpp"
#include "state/server_state.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/core/window/window.hpp"
#include "clients/attached_client_queries.hpp"

namespace zenk::server::mode_tree_runtime {

namespace asio = boost::asio;

namespace {

// Clears the rows of the session's current window row by row, leaving the
// status line alone, saving and restoring the cursor; empty when there is
// no such area.
std::string window_blanking_prefix(const ServerState& state, const proto::SessionName& name) {
    const auto area = mode_tree_render::window_area(state, name);
    if (!area) return {};
    // Saves the cursor and resets the attributes first, so the blanks are not painted in a colour
    // left over from earlier output.
    std::string prefix = "\x1b[s\x1b[0m";
    const std::string blank(area->columns, ' ');
    // Terminal rows count from 1 while area->top counts the rows above the area, so a top of 1
    // with 3 rows blanks terminal rows 2, 3 and 4.
    for (std::size_t row = area->top + 1; row <= area->top + area->rows; ++row) {
        prefix += "\x1b[" + std::to_string(row) + ";1H" + blank;
    }
    prefix += "\x1b[0m\x1b[u";
    return prefix;
}

// A key while the chooser is open: the key tables see it first, the chooser
// gets what no binding consumed.
asio::awaitable<proto::Result<void>> chooser_key_or_prefix(const ServerContext& server, std::uint32_t client,
                                                           PromptInputEvent event, core::keys::KeyCode key,
                                                           const client_modes::BoundKey& bound_key) {
    // A meta key keeps its modifier, so it can be a row's shortcut.
    if ((key & core::keys::kMeta) != 0) event = mode_tree_keys::key_event_for_code(key);
    // The binding is looked up by the key code itself, so the event rebuilt above matters to the
    // chooser alone. A true answer means that a binding took the key, which ends here as a
    // success; an error is handed up and the chooser never sees the key.
    auto bound = co_await bound_key(key);
    if (!bound) co_return std::unexpected(std::move(bound).error());
    if (*bound) co_return proto::Result<void>{};
    co_return co_await mode_tree_input::handle_mode_tree_key_event(server, client, std::move(event));
}

class ChooserClientMode final : public client_modes::ClientMode {
public:
    // A client showing a tree chooser keeps it drawn over a new frame until
    // the rebuilt chooser replaces it.
    std::optional<std::uint64_t> kept_over_frame(const ActiveAttach& client) const override {
        if (!chooser_slot(client).mode_tree) return std::nullopt;
        return chooser_slot(client).tree_generation;
    }

    // Both answers come from open_on, so a client with an open chooser counts as covered and as
    // having a persistent overlay at the same time.
    bool covers_view(const ActiveAttach& client) const override { return open_on(client); }
    bool persistent_overlay(const ActiveAttach& client) const override { return open_on(client); }

    asio::awaitable<void> draw_over(const ServerContext& server, const client_modes::FrameSent& sent) const override {
        using Kind = client_modes::FrameSent::Kind;
        // Frames that may have changed what the rows show lead to a rebuild, for a whole session
        // or for the listed clients. Uncovered sends the stored overlay again without a rebuild,
        // and Switch draws nothing. Results for single clients are dropped on purpose, so one
        // failed redraw does not keep the remaining clients from theirs.
        switch (sent.kind) {
            case Kind::Session: co_await refresh_session_mode_trees(server, sent.session); break;
            case Kind::Client:
            case Kind::ClientBase:
                for (const std::uint32_t client : sent.clients) {
                    (void)co_await refresh_mode_tree_overlay_if_active(server, client);
                }
                break;
            case Kind::Uncovered:
                for (const std::uint32_t client : sent.clients)
                    (void)co_await restore_mode_tree_overlay_if_active(server, client);
                break;
            case Kind::Switch: break;
        }
    }

    // A client that leaves its view takes its chooser down with it: the
    // chooser's pane would be left in its mode. A locked or suspended client
    // finds its chooser again when it comes back.
    Ending end_for_departure(ActiveAttach& client, Departure departure) const override {
        if (departure != Departure::Leaves) return {};
        // The chooser is taken out of the client at once, in this plain function, because the
        // release has to be awaited and can only run later, in the ending returned below. An empty
        // ending means there is nothing to release.
        std::optional<ModeTreeClientState> left = take_departing_chooser(client);
        if (!left) return {};
        // The taken state lives in the closure, not in the coroutine it starts, so the ending must
        // stay alive until the awaitable it returned has finished.
        return [left = std::move(*left)](const ServerContext& server) -> asio::awaitable<void> {
            co_await release_departed_chooser(server, left);
        };
    }

    // Every road that removes a session comes here: its choosers close first.
    asio::awaitable<void> session_ending(const ServerContext& server,
                                         const proto::SessionName& session) const override {
        co_await dismiss_mode_tree_for_session(server, session);
    }

    // A pane killed from a prompt may be the chooser's origin.
    asio::awaitable<void> close_before_pane_kill(const ServerContext& server, std::uint32_t client) const override {
        if (!co_await mode_tree_active(server, client)) co_return;
        // A chooser that cannot be closed is only logged; the caller gets no error and can go on
        // with the kill.
        auto dismissed = co_await dismiss_mode_tree_with_refresh(server, client);
        if (!dismissed) diag_warn("tree chooser not closed before kill-pane: " + dismissed.error().message());
    }

    bool open_on(const ActiveAttach& client) const override { return chooser_slot(client).mode_tree.has_value(); }

    asio::awaitable<std::optional<ipc::IoResult<bool>>> take_input(const ServerContext& server,
                                                                   client_modes::ModeInput& input) const override {
        // New bytes are appended to what an earlier call held back, so a sequence split over two
        // messages is decoded as one.
        input.pending += input.bytes;
        const std::uint32_t client = input.client;
        mode_tree_input::ModeTreeInputCalls calls;
        // The callbacks hold references to server and input. That works because the loop is
        // awaited inside this coroutine; they must not be kept beyond it.
        calls.key_or_prefix = [&server, &input](PromptInputEvent event, core::keys::KeyCode key) {
            return chooser_key_or_prefix(server, input.client, std::move(event), key, input.bound_key);
        };
        calls.chooser_key = [&server, client](PromptInputEvent event) {
            return mode_tree_input::handle_mode_tree_key_event(server, client, std::move(event));
        };
        calls.chooser_mouse = [&server, client](core::mouse::MouseEvent event) {
            return mode_tree_input::handle_mode_tree_mouse_event(server, client, event);
        };
        calls.keeps_keyboard = input.still_owner;
        // Whatever the fresh routing answers on success is turned into false, which keeps the
        // loop's promise that its success value is false; only an error passes through unchanged.
        calls.route_rest = [&input](std::string rest) -> asio::awaitable<ipc::IoResult<bool>> {
            std::string kept;
            auto routed = co_await input.reroute(kept, std::move(rest));
            if (!routed) co_return routed;
            co_return false;
        };
        // Both values need an await of their own, so they are fetched once before the loop and
        // stay the same for all the keys and reports in this input.
        calls.backspace = co_await attached_backspace_byte(server);
        calls.last_mouse = co_await attached_last_mouse_event(server, client);
        calls.escape_final = input.escape_final;
        // The optional returned here always holds a result: unlike take_key and take_mouse, this
        // method does not test for an open chooser and never declines the input.
        co_return co_await mode_tree_input::handle_attached_mode_tree_input(input.pending, calls);
    }

    // Without a chooser the answer is empty and the key is still free for others. With one it is
    // true whether a binding or the chooser got the key, or the error that stopped it.
    asio::awaitable<std::optional<proto::Result<bool>>> take_key(
        const ServerContext& server, std::uint32_t client, core::keys::KeyCode key,
        const client_modes::BoundKey& bound_key) const override {
        if (!co_await mode_tree_active(server, client)) co_return std::nullopt;
        PromptInputEvent event = prompt_keys::decode_prompt_key(key);
        auto handled = co_await chooser_key_or_prefix(server, client, std::move(event), key, bound_key);
        if (!handled) co_return proto::Result<bool>(std::unexpected(std::move(handled).error()));
        co_return true;
    }

    asio::awaitable<std::optional<proto::Result<void>>> take_mouse(const ServerContext& server, std::uint32_t client,
                                                                   core::mouse::MouseEvent event) const override {
        if (!co_await mode_tree_active(server, client)) co_return std::nullopt;
        co_return co_await mode_tree_input::handle_mode_tree_mouse_event(server, client, event);
    }
};

}  // namespace

asio::awaitable<bool> restore_mode_tree_overlay_if_active(const ServerContext& server, std::uint32_t client) {
    OverlayFrame overlay;
    proto::SessionName session;
    std::optional<async::Sender<AttachControl>> sender;
    {
        auto registry = co_await server.attached_clients().lock();
        ActiveAttach* found = registry->find_mut(client);
        if (found == nullptr || !chooser_slot(*found).mode_tree || !chooser_slot(*found).mode_tree_overlay ||
            found->suspended) {
            co_return false;
        }
        // Works on a copy, so the registry lock can be released before the state lock is taken and
        // before anything is sent.
        overlay = *chooser_slot(*found).mode_tree_overlay;
        // Each redraw takes the next order number, so a client at 7 moves to 8 and the frame
        // carries 8. At the largest value the count stays put instead of wrapping to 0, which
        // would make the new overlay look like the oldest.
        found->overlay_order = found->overlay_order == UINT64_MAX ? UINT64_MAX : found->overlay_order + 1;
        overlay.order = found->overlay_order;
        session = found->session_name;
        sender = found->control;
    }
    {
        auto state = co_await server.state().lock();
        // The blanking goes into the copy only. Put into the stored overlay, it would grow by
        // another prefix with each restore.
        overlay.frame.insert(0, window_blanking_prefix(*state, session));
    }
    co_return sender->send(AttachControl::overlay_frame(std::move(overlay))).has_value();
}

const client_modes::ClientMode& chooser_client_mode() {
    // One instance serves all clients, which works because the mode has no fields; the reference
    // stays valid until the program ends.
    static const ChooserClientMode mode;
    return mode;
}

}  // namespace zenk::server::mode_tree_runtime

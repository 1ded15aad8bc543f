/*
 * Feeds an attached client's input to the menu or popup open over it. Bytes collect in a `pending`
 * string owned by the caller, are cut into mouse reports, keys or raw typing, and become either a
 * write to the popup's program or a `MenuOutcome` that `apply_menu_outcome` carries out. The
 * overlay itself lives in the client's registry entry, so each step looks the client up again
 * under the registry lock and copies out what it needs. Redraws, writes to programs and menu
 * commands run after that lock is released, which is why a vanished client or overlay is checked
 * for again and again.
 */
#include "overlays/overlay_input.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "zenk/async/async_mutex.hpp"
#include "client_modes/retained_input.hpp"
#include "clients/client_registries.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "diagnostics/diagnostics.hpp"
#include "overlays/command_output_popup.hpp"
#include "overlays/overlay_geometry.hpp"
#include "overlays/overlay_refresh.hpp"
#include "overlays/overlay_state.hpp"
#include "overlays/popup_input.hpp"
#include "overlays/popup_job.hpp"
#include "overlays/popup_mouse.hpp"
#include "overlays/popup_surface.hpp"
#include "client_modes/prompt_input_decode.hpp"
#include "queue/command_queue_executor.hpp"
#include "state/server_state.hpp"
#include "zenk/core/input/input_keys.hpp"
#include "zenk/core/input/key_decode.hpp"
#include "zenk/core/keys/key_code.hpp"
#include "overlays/overlay_client_state.hpp"
#include "views/attach_refresh.hpp"

namespace zenk::server {

namespace asio = boost::asio;

namespace {

using core::mouse::MouseDecodeResult;
using core::mouse::MouseEvent;

proto::ZenkError client_disappeared() { return proto::ZenkError::server("attached client disappeared"); }

// Only the message survives the conversion: whatever the server error was, the input loop sees an
// I/O error of kind `Other`.
ipc::IoError overlay_io_error(const proto::ZenkError& error) {
    return ipc::IoError::custom(ipc::IoErrorKind::Other, error.message());
}

// ESC [ M opens the older mouse encoding and ESC [ < the SGR one. A lone ESC, or ESC [ without its
// third byte, does not count as a report and goes down the key or typing path.
bool starts_mouse_report(std::string_view bytes) {
    return bytes.size() >= 3 && (bytes.starts_with("\x1b[M") || bytes.starts_with("\x1b[<"));
}

// Either mark is enough to refuse: the access mode of the attach, or the read-only flag among the
// client's flags.
bool may_write(const ActiveAttach& client) {
    return client.access_mode != AccessMode::ReadOnly && !client.flags.contains(ClientFlags::kReadOnly);
}

// A write to the popup's program, when the client may type and the popup
// has a job: prepared under the registry lock, carried out after it.
std::optional<PopupInputWrite> popup_input_for(const ActiveAttach& client, const PopupOverlayState& popup) {
    // An empty result means that nothing will be written, whatever the cause: no job, a read-only
    // client, or a failed preparation. Callers treat the three alike and still count the input as
    // used.
    if (!popup.job || !may_write(client)) return std::nullopt;
    auto prepared = prepare_popup_input(*popup.job);
    if (!prepared) {
        diag_warn("popup input dropped: " + prepared.error().message());
        return std::nullopt;
    }
    return std::move(*prepared);
}

// Writes as a pane's input is written: the client's task waits for its own
// popup's program, nobody else does. What the program refuses is dropped
// (and noted), as a pane's typing is; the client stays.
asio::awaitable<void> write_to_popup(const ServerContext& server, std::optional<PopupInputWrite> write,
                                     std::string bytes) {
    // Lets callers pass on the result of `popup_input_for` unchecked; without a prepared write the
    // bytes are dropped here.
    if (!write) co_return;
    auto written = co_await write_popup_input(server.pane_input_queues(), std::move(*write), std::move(bytes));
    if (!written) diag_warn("popup input dropped: " + written.error().message());
}

// The popup's geometry as the mouse handling sees it, and back.
PopupMouseFrame mouse_frame(const PopupOverlayState& popup) {
    // The frame is a copy. Changes made to it reach the popup only through `store_mouse_frame`, so
    // both calls belong under one hold of the registry lock. The last member says whether the
    // popup has a border.
    return PopupMouseFrame{popup.rect,
                           static_cast<PopupDragMode>(popup.drag_mode),
                           {popup.drag_offset_x, popup.drag_offset_y},
                           {popup.requested_width, popup.requested_height},
                           popup.border_lines != core::BoxLines(core::BoxLines::None)};
}

// Writes back the rectangle, the drag and the requested size, but not the border flag, which
// `mouse_frame` derives afresh from `border_lines`. The requested size matters beyond the drag: a
// popup is later fitted to a resized client from it.
void store_mouse_frame(PopupOverlayState& popup, const PopupMouseFrame& frame) {
    popup.rect = frame.rect;
    popup.drag_mode = static_cast<std::uint16_t>(frame.drag_mode);
    popup.drag_offset_x = frame.drag_offset.x;
    popup.drag_offset_y = frame.drag_offset.y;
    popup.requested_width = frame.requested_size.x;
    popup.requested_height = frame.requested_size.y;
}

// The window a target names (the session's current one for a session).
std::optional<std::uint32_t> target_window(const proto::Target& target) {
    // A window or pane target gives its window index. Any other target gives none, which
    // `menu_option_styles` takes as the session's current window.
    if (const auto* window = std::get_if<proto::WindowTarget>(&target.value)) return window->window_index;
    if (const auto* pane = std::get_if<proto::PaneTarget>(&target.value)) return pane->window_index;
    return std::nullopt;
}

// A popup that moved, changed size or lost the menu over it leaves its old
// image behind a persistent frame: the client's view is drawn again under
// it, and the overlay over that.
asio::awaitable<proto::Result<void>> redraw_under_overlay(const ServerContext& server, std::uint32_t client) {
    // The session name is copied out so that the registry lock is free again before the refresh,
    // which is given the session and the client by value of their names and not by a pointer into
    // the registry.
    std::optional<proto::SessionName> session;
    {
        auto registry = co_await server.attached_clients().lock();
        const ActiveAttach* found = registry->find(client);
        if (found == nullptr) co_return std::unexpected(client_disappeared());
        session = found->session_name;
    }
    co_await refresh_attached_client(server, *session, client);
    co_return proto::Result<void>{};
}

// Which of the two readers gets the input. A popup with its own menu open counts as `Menu`, so
// that keys steer the menu and do not reach the popup's program.
enum class InputMode { Menu, Popup };

// None means that the client is gone or has no overlay; `handle_overlay_input` then leaves the
// input alone.
asio::awaitable<std::optional<InputMode>> overlay_input_mode(const ServerContext& server, std::uint32_t client) {
    auto registry = co_await server.attached_clients().lock();
    const ActiveAttach* found = registry->find(client);
    if (found == nullptr || !overlay_slot(*found).overlay_state) co_return std::nullopt;
    const auto* popup = overlay_slot(*found).overlay_state->popup();
    co_return popup != nullptr && !popup->menu ? InputMode::Popup : InputMode::Menu;
}

asio::awaitable<bool> overlay_open(const ServerContext& server, std::uint32_t client) {
    auto registry = co_await server.attached_clients().lock();
    const ActiveAttach* found = registry->find(client);
    co_return found != nullptr && overlay_slot(*found).overlay_state.has_value();
}

// Decodes the report at the front of `bytes` against the client's previous
// mouse event, and makes a report the client's previous event, so that the
// next one knows the button a drag began with.
asio::awaitable<MouseDecodeResult> decode_client_mouse(const ServerContext& server, std::uint32_t client,
                                                      std::string_view bytes) {
    auto registry = co_await server.attached_clients().lock();
    ActiveAttach* found = registry->find_mut(client);
    // The previous event is read and the new one stored under the same lock, so no other decode
    // for this client can slip in between. A client that is gone still gets its bytes decoded,
    // just without a previous event and without storing the result.
    std::optional<MouseEvent> previous = found ? found->mouse.last_event : std::nullopt;
    MouseDecodeResult decoded = core::mouse::decode_mouse(bytes, previous);
    // Only a complete mouse event replaces the previous one. Incomplete and discarded reports
    // leave it as it was, so the drag state survives a report that arrives in two pieces.
    if (found != nullptr && decoded.kind == MouseDecodeResult::Kind::Mouse) found->mouse.last_event = decoded.event;
    co_return decoded;
}

// ---- popups ----------------------------------------------------------------

asio::awaitable<proto::Result<void>> open_popup_internal_menu(const ServerContext& server, std::uint32_t client,
                                                              std::uint16_t x, std::uint16_t y) {
    const auto requires_client = [] { return proto::ZenkError::server("display-menu requires an attached client"); };
    proto::Target target;
    std::uint16_t columns = 0;
    std::uint16_t rows = 0;
    {
        auto registry = co_await server.attached_clients().lock();
        const ActiveAttach* found = registry->find(client);
        if (found == nullptr) co_return std::unexpected(requires_client());
        const auto* popup = overlay_slot(*found).overlay_state ? overlay_slot(*found).overlay_state->popup() : nullptr;
        if (popup == nullptr) co_return proto::Result<void>{};
        target = popup->target;
        columns = found->size.columns;
        rows = found->size.rows;
    }
    {
        auto state = co_await server.state().lock();
        // A session that went away meanwhile takes its clients' overlays with it.
        if (state->sessions.session(target.session_name()) == nullptr) co_return proto::Result<void>{};
        auto items = popup_menu_items(state->buffers.stack_head().has_value());
        const std::uint16_t width = menu_width("", items);
        auto styles = menu_option_styles(*state, target.session_name(), target_window(target), std::nullopt);
        // Width and rectangle are worked out while `items` is still whole; further down the items
        // are moved into the menu.
        const auto rect = popup_menu_rect(x, y, width, items.size(), columns, rows);

        auto registry = co_await server.attached_clients().lock();
        ActiveAttach* found = registry->find_mut(client);
        if (found == nullptr) co_return std::unexpected(requires_client());
        // Looked up anew, since the popup may have closed while this coroutine waited for the
        // state lock and the registry lock.
        auto* popup = overlay_slot(*found).overlay_state ? overlay_slot(*found).overlay_state->popup() : nullptr;
        if (popup == nullptr) co_return proto::Result<void>{};
        MenuOverlayState menu;
        // The first item that is not a separator starts out selected. With a separator at index 0
        // and a label at index 1, `selected` becomes 1; if there are only separators it keeps its
        // initial value.
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!items[i].separator) {
                menu.selected = i;
                break;
            }
        }
        menu.target = popup->target;
        // The menu carries the popup's own generation and requesting client, as it is part of that
        // popup and not an overlay in its own right.
        menu.generation = popup->generation;
        menu.requesting_client = popup->requesting_client;
        menu.items = std::move(items);
        menu.style = styles.style;
        menu.selected_style = styles.selected_style;
        menu.border_style = styles.border_style;
        menu.border_lines = styles.border_lines;
        menu.rect = rect;
        popup->menu = std::move(menu);
    }
    co_return co_await refresh_interactive_overlay_if_active(server, client);
}

// Lets `popup_handle_mouse` decide under the registry lock, then acts on its outcome with the lock
// released: redraw after a change, open the popup's menu, or pass the event on to the program. A
// missing popup is quietly ignored, a missing client is an error.
asio::awaitable<ipc::IoResult<void>> handle_popup_mouse_event(const ServerContext& server, std::uint32_t client,
                                                              MouseEvent event) {
    PopupMouseOutcome outcome;
    std::optional<PopupInputWrite> forward;
    {
        auto registry = co_await server.attached_clients().lock();
        ActiveAttach* found = registry->find_mut(client);
        if (found == nullptr) co_return ipc::io_fail(overlay_io_error(client_disappeared()));
        auto* popup = overlay_slot(*found).overlay_state ? overlay_slot(*found).overlay_state->popup() : nullptr;
        if (popup == nullptr) co_return ipc::IoResult<void>{};
        auto frame = mouse_frame(*popup);
        outcome = popup_handle_mouse(frame, popup->surface.get(), popup->job.get(), found->size.columns,
                                     found->size.rows, event);
        // Stored for every outcome, so a change to the drag or the rectangle is kept even when the
        // event is then ignored or forwarded.
        store_mouse_frame(*popup, frame);
        // The write is prepared here because it needs the job and the client's rights, both of
        // which may be read only under the lock.
        if (outcome.kind == PopupMouseOutcome::Kind::Forward) forward = popup_input_for(*found, *popup);
    }
    switch (outcome.kind) {
    case PopupMouseOutcome::Kind::Ignored: co_return ipc::IoResult<void>{};
    case PopupMouseOutcome::Kind::Handled: {
        auto refreshed = co_await redraw_under_overlay(server, client);
        if (!refreshed) co_return ipc::io_fail(overlay_io_error(refreshed.error()));
        co_return ipc::IoResult<void>{};
    }
    case PopupMouseOutcome::Kind::OpenMenu: {
        auto opened = co_await open_popup_internal_menu(server, client, outcome.position.x, outcome.position.y);
        if (!opened) co_return ipc::io_fail(overlay_io_error(opened.error()));
        co_return ipc::IoResult<void>{};
    }
    case PopupMouseOutcome::Kind::Forward: break;
    }
    if (forward) {
        // Encoded for the mouse mode the outcome reports, at the position it gives. An event with
        // no encoding, or an empty one, sends nothing.
        auto bytes = core::input_keys::encode_mouse_event(outcome.mouse_mode, outcome.event, outcome.position.x,
                                                          outcome.position.y);
        if (bytes && !bytes->empty()) co_await write_to_popup(server, std::move(forward), std::move(*bytes));
    }
    co_return ipc::IoResult<void>{};
}

// How many bytes of `bytes` the popup took: all of them, except when a
// key closes a popup that runs no program; the keys after that one were
// typed for what lies under it.
asio::awaitable<ipc::IoResult<std::size_t>> handle_popup_raw_input(const ServerContext& server, std::uint32_t client,
                                                                   std::string_view bytes) {
    PopupInputFlags flags;
    std::optional<PopupInputWrite> write;
    std::uint32_t job_modes = 0;
    {
        auto registry = co_await server.attached_clients().lock();
        const ActiveAttach* found = registry->find(client);
        const auto* popup =
            found && overlay_slot(*found).overlay_state ? overlay_slot(*found).overlay_state->popup() : nullptr;
        // The popup went away after the mode was read; its input is used up and not handed on.
        if (popup == nullptr) co_return bytes.size();
        flags = PopupInputFlags{popup->close_on_exit, popup->close_on_success, popup->close_on_key,
                                popup->without_job,   popup->job != nullptr,   popup->menu.has_value()};
        // A read-only client's typing reaches no program, as with panes.
        if (popup_input_action(flags, bytes) == PopupInputAction::Write) {
            write = popup_input_for(*found, *popup);
            // The modes of the popup's surface go to `popup_typed_bytes`, which shapes the typing
            // for the program.
            if (popup->surface) job_modes = popup->surface->mode();
        }
    }
    switch (popup_input_action(flags, bytes)) {
    case PopupInputAction::Ignore:
    case PopupInputAction::Drop: co_return bytes.size();
    case PopupInputAction::Close: {
        auto cleared = co_await clear_interactive_overlay(server, client, true);
        if (!cleared) co_return ipc::io_fail(overlay_io_error(cleared.error()));
        // With a job all of the input goes with the popup. Without one only the closing key does:
        // for "qls", where q is decoded as one byte, 1 is returned and "ls" stays in `pending`.
        // Input that does not decode to a key is used up whole.
        if (flags.has_job) co_return bytes.size();
        const auto key = core::input_keys::decode_attached_key(bytes, std::uint8_t{0x7F});
        if (key.kind != core::input_keys::KeyDecodeResult::Kind::Key) co_return bytes.size();
        co_return std::min<std::size_t>(key.consumed, bytes.size());
    }
    case PopupInputAction::Write: break;
    }
    co_await write_to_popup(server, std::move(write), popup_typed_bytes(bytes, job_modes));
    co_return bytes.size();
}

// Works through `pending` by offset and cuts the used part off only on the way out. With the
// 9-byte report ESC [ < 0 ; 5 ; 3 M followed by "ls", the report moves the offset to 9, the typing
// reports 2 bytes used, and 11 bytes are erased. The result is true once the input has been dealt
// with, even if bytes remain in `pending`.
asio::awaitable<ipc::IoResult<bool>> handle_popup_input(const ServerContext& server, std::uint32_t client,
                                                        std::string& pending) {
    std::size_t offset = 0;
    for (;;) {
        if (offset >= pending.size()) {
            pending.clear();
            co_return true;
        }
        // Taken anew each round, as the offset has moved; it must not be used after `pending` is
        // erased.
        const std::string_view rest = std::string_view(pending).substr(offset);
        if (!starts_mouse_report(rest)) {
            auto handled = co_await handle_popup_raw_input(server, client, rest);
            if (!handled) co_return ipc::io_fail(handled.error());
            // `*handled` counts from the offset, so the reports before the typing are added in.
            // The bound keeps the count within the string.
            pending.erase(0, std::min(pending.size(), offset + *handled));
            co_return true;
        }
        const MouseDecodeResult decoded = co_await decode_client_mouse(server, client, rest);
        switch (decoded.kind) {
        // The prefix looked like a report but is none. Stepping over one byte guarantees progress,
        // as the same bytes would otherwise be decoded forever.
        case MouseDecodeResult::Kind::NotMouse: offset += 1; break;
        case MouseDecodeResult::Kind::Incomplete: {
            // The part already handled goes first, so that what is kept begins with the unfinished
            // report and the next bytes can complete it.
            pending.erase(0, offset);
            auto kept = pane_attached_input::retain_partial_attached_control_input("popup overlay mouse", pending);
            if (!kept) co_return ipc::io_fail(kept.error());
            co_return true;
        }
        // A report that is recognised but yields no event is stepped over whole, so none of its
        // bytes reach the program as typing.
        case MouseDecodeResult::Kind::Discard: offset += decoded.consumed; break;
        case MouseDecodeResult::Kind::Mouse: {
            auto handled = co_await handle_popup_mouse_event(server, client, decoded.event);
            if (!handled) co_return ipc::io_fail(handled.error());
            offset += decoded.consumed;
            break;
        }
        }
    }
}

// ---- menus -----------------------------------------------------------------

// PageUp and PageDown in their terminal forms (ESC [ 5 ~ and ESC [ 6 ~,
// with or without a modifier) page the menu by the names it knows them by;
// the editing-key decoder would read them as Escape and close the menu.
std::optional<pane_prompt_input::DecodedPromptInput> menu_page_key(std::string_view bytes) {
    if (!pane_prompt_input::is_extended_key_prefix(bytes)) return std::nullopt;
    const auto decoded = core::input_keys::decode_attached_key(bytes, std::uint8_t{0x7F});
    if (decoded.kind != core::input_keys::KeyDecodeResult::Kind::Key) return std::nullopt;
    // The mask takes the modifiers off, so that PageUp with Ctrl held compares equal to plain
    // PageUp.
    const core::keys::KeyCode key = decoded.key & core::keys::kKeyMask;
    if (key == core::keys::special_key(core::keys::SpecialKey::PPage)) {
        return pane_prompt_input::DecodedPromptInput{PromptInputEvent::named("PageUp"), decoded.consumed};
    }
    if (key == core::keys::special_key(core::keys::SpecialKey::NPage)) {
        return pane_prompt_input::DecodedPromptInput{PromptInputEvent::named("PageDown"), decoded.consumed};
    }
    return std::nullopt;
}

// The menu that takes the client's input: the client's own, or the one open
// over its popup.
MenuOverlayState* input_menu(ActiveAttach& found) {
    if (!overlay_slot(found).overlay_state) return nullptr;
    if (auto* popup = overlay_slot(found).overlay_state->popup()) return popup->menu ? &*popup->menu : nullptr;
    return overlay_slot(found).overlay_state->menu();
}

// Runs `step` on the menu that takes the client's input, under the registry
// lock, and applies its outcome; without such a menu nothing happens.
asio::awaitable<proto::Result<void>> step_input_menu(const ServerContext& server, std::uint32_t client,
                                                     std::function<MenuOutcome(MenuOverlayState&)> step) {
    MenuOutcome outcome;
    {
        auto registry = co_await server.attached_clients().lock();
        ActiveAttach* found = registry->find_mut(client);
        if (found == nullptr) co_return std::unexpected(client_disappeared());
        MenuOverlayState* menu = input_menu(*found);
        if (menu == nullptr) co_return proto::Result<void>{};
        // The outcome is moved out of the locked block before it is applied, as
        // `apply_menu_outcome` takes the registry lock itself.
        outcome = step(*menu);
    }
    co_return co_await apply_menu_outcome(server, client, std::move(outcome));
}

asio::awaitable<proto::Result<void>> handle_menu_input_event(const ServerContext& server, std::uint32_t client,
                                                             PromptInputEvent event) {
    // The step holds `event` by reference. That is sound because the event lives in this
    // coroutine's frame and the step is awaited before the frame ends; a step left to run on its
    // own would outlive it.
    std::function<MenuOutcome(MenuOverlayState&)> step = [&event](MenuOverlayState& menu) {
        return menu_handle_event(menu, event);
    };
    co_return co_await step_input_menu(server, client, std::move(step));
}

// Takes one report or key at a time and erases it before acting on it, since acting may close the
// overlay. Whatever follows the closing key is then still in `pending`: after "q" closes a menu,
// the rest of "qls" is "ls". Input that cannot be decoded yet is retained for the next call.
asio::awaitable<ipc::IoResult<bool>> handle_menu_input(const ServerContext& server, std::uint32_t client,
                                                       std::string& pending) {
    for (;;) {
        if (starts_mouse_report(pending)) {
            const MouseDecodeResult decoded = co_await decode_client_mouse(server, client, pending);
            switch (decoded.kind) {
            case MouseDecodeResult::Kind::NotMouse: pending.erase(0, 1); break;
            case MouseDecodeResult::Kind::Incomplete: {
                auto kept = pane_attached_input::retain_partial_attached_control_input("menu overlay mouse", pending);
                if (!kept) co_return ipc::io_fail(kept.error());
                co_return true;
            }
            case MouseDecodeResult::Kind::Discard: pending.erase(0, decoded.consumed); break;
            case MouseDecodeResult::Kind::Mouse: {
                pending.erase(0, decoded.consumed);
                auto handled = co_await handle_menu_mouse_event(server, client, decoded.event);
                if (!handled) co_return ipc::io_fail(overlay_io_error(handled.error()));
                break;
            }
            }
        } else {
            if (pending.empty()) co_return true;
            // Paging keys are tried first; the general prompt decoder gets only what
            // `menu_page_key` turns down.
            auto decoded = menu_page_key(pending);
            if (!decoded) decoded = pane_prompt_input::decode_prompt_input_event(pending);
            if (!decoded) {
                auto kept =
                    pane_attached_input::retain_partial_attached_control_input("menu overlay prompt input", pending);
                if (!kept) co_return ipc::io_fail(kept.error());
                co_return true;
            }
            pending.erase(0, decoded->length);
            auto handled = co_await handle_menu_input_event(server, client, std::move(decoded->event));
            if (!handled) co_return ipc::io_fail(overlay_io_error(handled.error()));
        }
        // Awaited into a local: GCC 12 miscompiles a co_await in a condition.
        const bool still_open = co_await overlay_open(server, client);
        // Without this check the keys typed after the one that closed the overlay would be
        // swallowed by a menu that no longer exists.
        if (!still_open) co_return true;
    }
}

// The popup's own menu chose `action` for the popup.
asio::awaitable<proto::Result<void>> apply_popup_menu_action(const ServerContext& server, std::uint32_t client,
                                                             PopupMenuAction action) {
    // Closing takes the whole popup with it, so none of the steps below apply.
    if (action == PopupMenuAction::Close) co_return co_await clear_interactive_overlay(server, client, true);
    std::optional<std::string> paste;
    if (action == PopupMenuAction::Paste) {
        // The buffer's text is copied under the state lock, which is released before the registry
        // lock is taken. With no buffer `paste` stays empty and the action only closes the menu.
        auto state = co_await server.state().lock();
        if (auto name = state->buffers.stack_head()) paste = state->buffers.get(*name);
    }
    bool was_popup = false;
    std::optional<PopupInputWrite> paste_write;
    {
        auto registry = co_await server.attached_clients().lock();
        ActiveAttach* found = registry->find_mut(client);
        if (found == nullptr) co_return std::unexpected(client_disappeared());
        auto* popup = overlay_slot(*found).overlay_state ? overlay_slot(*found).overlay_state->popup() : nullptr;
        if (popup != nullptr) {
            was_popup = true;
            // The menu goes for each action handled here, so the redraw at the end is needed even
            // when the popup has not moved.
            popup->menu.reset();
            if (action == PopupMenuAction::Paste) {
                if (paste) paste_write = popup_input_for(*found, *popup);
            } else {
                // Same round trip as for a mouse event: copy the frame, let the helper change it
                // together with surface and job, and store it back under the same lock. Every
                // action other than filling the client's space centres the popup.
                auto frame = mouse_frame(*popup);
                if (action == PopupMenuAction::FillSpace) {
                    popup_fill_space(frame, popup->surface.get(), popup->job.get(), found->size.columns,
                                     found->size.rows);
                } else {
                    popup_centre(frame, popup->surface.get(), popup->job.get(), found->size.columns,
                                 found->size.rows);
                }
                store_mouse_frame(*popup, frame);
            }
        }
    }
    // Written only once the lock is released, so a slow program holds up this client's task and
    // not the registry.
    if (paste_write) co_await write_to_popup(server, std::move(paste_write), std::move(*paste));
    if (!was_popup) co_return proto::Result<void>{};
    co_return co_await redraw_under_overlay(server, client);
}

}  // namespace

asio::awaitable<proto::Result<void>> handle_menu_mouse_event(const ServerContext& server, std::uint32_t client,
                                                             MouseEvent event) {
    std::function<MenuOutcome(MenuOverlayState&)> step = [&event](MenuOverlayState& menu) {
        return menu_handle_mouse(menu, event);
    };
    co_return co_await step_input_menu(server, client, std::move(step));
}

// Carries out what a menu decided, for a client's own menu as well as for one over its popup. The
// two differ throughout: an own menu is the overlay and is cleared, while a popup's menu is just
// reset and the popup stays. It takes the registry lock itself, so callers must have released
// theirs.
asio::awaitable<proto::Result<void>> apply_menu_outcome(const ServerContext& server, std::uint32_t client,
                                                        MenuOutcome outcome) {
    using Kind = MenuOutcome::Kind;
    switch (outcome.kind) {
    case Kind::Unhandled: co_return proto::Result<void>{};
    case Kind::Redraw: co_return co_await refresh_interactive_overlay_if_active(server, client);
    case Kind::Close: {
        bool was_menu = false;
        {
            auto registry = co_await server.attached_clients().lock();
            ActiveAttach* found = registry->find_mut(client);
            if (found == nullptr) co_return std::unexpected(client_disappeared());
            if (overlay_slot(*found).overlay_state) {
                if (auto* popup = overlay_slot(*found).overlay_state->popup()) {
                    popup->menu.reset();
                } else {
                    was_menu = true;
                }
            }
        }
        // Clearing is left until the lock is released; only the finding is carried out of the
        // block.
        if (was_menu) co_return co_await clear_interactive_overlay(server, client, true);
        co_return co_await redraw_under_overlay(server, client);
    }
    case Kind::Action:
    case Kind::Command: break;
    }

    proto::Target target;
    // Starts as the client at the keyboard and is replaced by the one recorded with the menu or
    // popup, which may be another client.
    std::uint32_t requester = client;
    std::optional<std::uint32_t> read_only_user;
    // Set only for a client's own menu, and so also tells the two cases apart below. Clearing by
    // generation names the very menu that was read here, not just whatever overlay the client has
    // by then.
    std::optional<std::uint64_t> menu_generation;
    {
        auto registry = co_await server.attached_clients().lock();
        ActiveAttach* found = registry->find_mut(client);
        if (found == nullptr) co_return std::unexpected(client_disappeared());
        if (!overlay_slot(*found).overlay_state) co_return proto::Result<void>{};
        if (auto* menu = overlay_slot(*found).overlay_state->menu()) {
            target = menu->target;
            requester = menu->requesting_client;
            read_only_user = menu->read_only_user;
            menu_generation = menu->generation;
        } else {
            auto* popup = overlay_slot(*found).overlay_state->popup();
            // Read before the reset on the next line, which destroys the menu that holds it. For
            // an action the menu is left in place, as `apply_popup_menu_action` removes it.
            if (popup->menu) read_only_user = popup->menu->read_only_user;
            if (outcome.kind == Kind::Command) popup->menu.reset();
            target = popup->target;
            requester = popup->requesting_client;
        }
    }
    if (outcome.kind == Kind::Action) {
        if (menu_generation) co_return co_await clear_interactive_overlay_of_generation(server, client, *menu_generation);
        co_return co_await apply_popup_menu_action(server, client, outcome.action);
    }

    if (menu_generation) {
        // The menu goes before its command runs (which may open another),
        // and its image with the empty persistent frame that removal sends.
        auto cleared = co_await clear_interactive_overlay_of_generation(server, client, *menu_generation);
        if (!cleared) co_return std::unexpected(std::move(cleared).error());
    } else {
        (void)co_await redraw_under_overlay(server, client);
    }
    // The item's commands run as a key binding's do, with the rights of the
    // client that opened the menu: what they print and how they fail is
    // shown, and the client's keys are never held for them.
    auto parsed = co_await queue::parse_command_string_one_group(server, std::move(outcome.command), read_only_user);
    // Starts as an empty, successful run. A parse error is put into its result, so that it is
    // shown the same way as a command that failed.
    queue::QueueRunResult run{{}, {}, proto::Result<void>{}};
    if (!parsed) {
        run.result = std::unexpected(std::move(parsed).error());
    } else {
        queue::QueueExecutionContext context;
        context.current_target = target;
        context.in_attach_task = true;
        context.read_only_user = read_only_user;
        // The queue runs for the requester, but its results are shown on `client`, where the item
        // was chosen. `target` is copied into the context above because it is still needed for
        // that.
        run = co_await queue::execute_command_queue(server, requester, std::move(*parsed), std::move(context), false);
    }
    co_await show_client_command_results(server, client, std::move(target), std::move(run));
    co_return proto::Result<void>{};
}

// Entry point for a client's input. False means that no overlay is open: `bytes` has not been
// added to `pending`, and the input is the caller's to handle. Otherwise the new bytes join those
// kept earlier, so a report split as ESC [ < 0 ; 5 and ; 3 M is whole again on the second call.
// The mode is read once per call.
asio::awaitable<ipc::IoResult<bool>> handle_overlay_input(const ServerContext& server, std::uint32_t client,
                                                          std::string& pending, std::string bytes) {
    auto mode = co_await overlay_input_mode(server, client);
    if (!mode) co_return false;
    pending += bytes;
    if (*mode == InputMode::Popup) co_return co_await handle_popup_input(server, client, pending);
    co_return co_await handle_menu_input(server, client, pending);
}

}  // namespace zenk::server

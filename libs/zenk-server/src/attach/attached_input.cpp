// The input an attached client types, from the attach task's message to
// whoever owns the keyboard. Owners that take a whole message are asked in
// turn; otherwise the message is scanned in place: bracketed pastes and
// plain text go to the pane in runs, mouse reports to the mouse bindings or
// the pane, and each key to the tree chooser, copy mode, the key tables or
// the pane.
// A key that opens a prompt, a chooser, a menu, display-panes or clock mode
// hands the rest of the message to it.
#include "attach/attached_input.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clients/input_hold.hpp"
#include "attach/mouse_drags.hpp"
#include "attach/mouse_layout.hpp"
#include "client_modes/client_mode_stack.hpp"
#include "clients/client_registries.hpp"
#include "keys/copy_mode_requests.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "copy_mode/copy_mode_support.hpp"
#include "diagnostics/diagnostics.hpp"
#include "keys/binding_execution.hpp"
#include "views/status_messages.hpp"
#include "keys/key_dispatch.hpp"
#include "keys/key_tables.hpp"
#include "overlays/overlay_execution.hpp"
#include "panes/pane_input.hpp"
#include "state/pane_input_targets.hpp"
#include "panes/pane_input_encoding.hpp"
#include "panes/pane_transcript.hpp"
#include "state/input_target.hpp"
#include "panes/terminal_reports.hpp"
#include "client_modes/prompt_input_decode.hpp"
#include "client_modes/prompt_key.hpp"
#include "state/per_session_pane_lookup.hpp"
#include "state/server_state.hpp"
#include "zenk/core/input/key_decode.hpp"
#include "zenk/core/keys/key_table.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/text/number.hpp"
#include "zenk/text/utf8.hpp"
#include "attach/input_services.hpp"
#include "clients/attached_client_queries.hpp"
#include "control/control_registry.hpp"
#include "views/attach_refresh.hpp"

namespace zenk::server {

namespace asio = boost::asio;

namespace attached_input {

namespace {

using core::input_keys::KeyDecodeResult;
using core::mouse::MouseClassification;
using core::mouse::MouseDecodeResult;

using terminal_reports::kFocusIn;
using terminal_reports::kFocusOut;
using terminal_reports::kPasteEnd;
using terminal_reports::kPasteStart;
constexpr core::keys::KeyCode kEnterKey = 0x0D;
// How much of a paste that has not ended yet is held before it goes on to
// the pane in a piece.
constexpr std::size_t kLongPastePiece = 65536;
constexpr core::keys::KeyCode kEscapeKey = 0x1B;
// escape-time when the option is unset or unreadable.
constexpr std::uint64_t kDefaultEscapeMillis = 500;

ipc::IoError live_io_error(const proto::ZenkError& error) {
    return ipc::IoError::custom(ipc::IoErrorKind::Other, error.message());
}

ipc::IoResult<bool> live_io_fail(const proto::ZenkError& error) { return ipc::io_fail(live_io_error(error)); }

bool same_live_key(core::keys::KeyCode a, core::keys::KeyCode b) {
    constexpr core::keys::KeyCode kLow48 = (1ull << 48) - 1;
    return (a & kLow48) == (b & kLow48);
}

// Holds the unconsumed tail from `from` on and applies the bound on it.
ipc::IoResult<bool> hold_live_tail(std::string& pending, std::size_t from, std::string_view label, bool written) {
    pending.erase(0, from);
    auto kept = pane_attached_input::retain_partial_attached_control_input(label, pending);
    if (!kept) return ipc::io_fail(std::move(kept).error());
    return written;
}

// A failed copy-mode key or command typed by the user is shown, not fatal:
// the key counts as consumed.
asio::awaitable<void> report_live_key_error(const ServerContext& server, std::uint32_t client,
                                            proto::ZenkError error) {
    auto session = co_await attached_session_name(server, client);
    if (!session) {
        diag_warn("attached key failed: " + error.message());
        co_return;
    }
    co_await report_attached_command_error(server, std::move(*session), client, std::move(error));
}

bool may_type(const ActiveAttach& client) {
    return client.access_mode != AccessMode::ReadOnly && !client.flags.contains(ClientFlags::kReadOnly);
}

asio::awaitable<bool> client_may_type(const ServerContext& server, std::uint32_t client) {
    auto registry = co_await server.attached_clients().lock();
    const ActiveAttach* found = registry->find(client);
    co_return found != nullptr && may_type(*found);
}

// Whether text a client of `session` types goes to the key tables, key by
// key, rather than to the pane as it is (under the state lock): the client
// sits in `table`, other than the one its keys start in for `target` (the
// prefix table, or one switch-client -T named), that table binds a
// printable key, or a prefix key is one (set -g prefix `).
bool text_reads_as_keys_from(const ServerState& state, const proto::SessionName& session,
                             const std::optional<std::string>& table, std::string_view default_table) {
    if (table && *table != default_table) return true;
    return core::key_table::binds_typed_text(state.key_bindings, default_table) ||
           key_dispatch::prefix_is_typed_text(state, session);
}

bool text_reads_as_keys(const ServerState& state, const proto::SessionName& session,
                        const std::optional<std::string>& table, const proto::PaneTarget& target) {
    return text_reads_as_keys_from(state, session, table, key_tables::default_key_table_name(state, target));
}

asio::awaitable<bool> typed_text_reads_as_keys(const ServerContext& server, std::uint32_t client,
                                               const proto::PaneTarget& target) {
    std::optional<std::string> table;
    proto::SessionName session;
    {
        auto registry = co_await server.attached_clients().lock();
        const ActiveAttach* found = registry->find(client);
        if (found == nullptr) co_return false;
        table = found->key_table;
        session = found->session_name;
    }
    auto state = co_await server.state().lock();
    co_return text_reads_as_keys(*state, session, table, target);
}

// Writes what `encode` gives for the pane (called under the state lock;
// empty: nothing to write) as input no binding took. A client that may not
// write writes nothing; a pane that refuses the bytes is only noted.
template <class Encode>
asio::awaitable<proto::Result<void>> write_unbound_input(const ServerContext& server, std::uint32_t client,
                                                         const proto::PaneTarget& target, std::string_view what,
                                                         Encode encode) {
    if (!co_await client_may_type(server, client)) co_return proto::Result<void>{};
    std::optional<PaneInputStarted> started;
    {
        auto state = co_await server.state().lock();
        proto::Result<std::string> encoded = encode(*state);
        if (!encoded) co_return std::unexpected(std::move(encoded).error());
        if (encoded->empty()) co_return proto::Result<void>{};
        auto master = pane_input_master(*state, target);
        if (!master) co_return std::unexpected(std::move(master).error());
        started = start_pane_input_write(server.pane_input_queues(), *master, std::move(*encoded));
    }
    auto written = co_await finish_pane_input_write(std::move(*started));
    if (!written) diag_warn("attached " + std::string(what) + " dropped: " + written.error().message());
    co_return proto::Result<void>{};
}

// Writes the key's bytes for the pane's modes; false whatever happens to
// them (no bytes for the key, a client that may not write, a pane that
// refused them).
asio::awaitable<proto::Result<bool>> write_unbound_key(const ServerContext& server, std::uint32_t client,
                                                       const proto::PaneTarget& target, core::keys::KeyCode key) {
    auto written = co_await write_unbound_input(
        server, client, target, "key", [&](const ServerState& state) -> proto::Result<std::string> {
            auto encoded = pane_io_encoding::encode_key_for_target(state, target, key);
            if (!encoded) return std::unexpected(std::move(encoded).error());
            return encoded->value_or(std::string());
        });
    if (!written) co_return std::unexpected(std::move(written).error());
    co_return false;
}

// Writes the report of a mouse event that no binding took to the pane under
// the pointer, for the pane's mouse modes (nothing when it asked for none,
// or for a client that may not write).
asio::awaitable<proto::Result<void>> write_unbound_mouse(const ServerContext& server, std::uint32_t client,
                                                         const proto::PaneTarget& target,
                                                         const MouseClassification& mouse) {
    co_return co_await write_unbound_input(server, client, target, "mouse event", [&](const ServerState& state) {
        return pane_io_encoding::encode_mouse_for_target(state, target, mouse);
    });
}

// A key offered to copy mode's built-in keys: true when they took it (or
// failed on it, which is shown).
asio::awaitable<proto::Result<bool>> offer_live_key_to_copy_mode(const ServerContext& server, std::uint32_t client,
                                                                 const proto::PaneTarget& target,
                                                                 PromptInputEvent event,
                                                                 std::optional<core::keys::KeyCode> key) {
    static const copy_mode_requests::CommandPromptStarter prompts = copy_mode_requests::attached_command_prompt();
    auto handled = co_await copy_mode_requests::handle_attached_copy_mode_key_event(server, client, target,
                                                                                    std::move(event), key, prompts);
    if (!handled) {
        co_await report_live_key_error(server, client, handled.error());
        co_return true;
    }
    co_return *handled;
}

// Where a classified mouse event points the binding's commands: the pane
// under the pointer, else the session, window or pane the status line names.
// A window named by the status line carries its id; the commands address it
// by its index in the client's session.
asio::awaitable<std::optional<proto::Target>> attached_mouse_target(const ServerContext& server,
                                                                    const proto::SessionName& session,
                                                                    MouseClassification& classification) {
    if (classification.window_id && !classification.window_index) {
        auto state = co_await server.state().lock();
        if (const core::Session* shown = state->sessions.session(session)) {
            for (const auto& [index, window] : shown->windows) {
                if (window.id.value == *classification.window_id) classification.window_index = index;
            }
        }
    }
    const std::optional<MouseClassification> mouse = classification;
    co_return co_await overlay_target_from_mouse(server, mouse, session);
}

bool is_dragging_key(core::keys::KeyCode key) {
    return (key & core::keys::kKeyMask) == core::keys::special_key(core::keys::SpecialKey::Dragging);
}

// Runs the binding of one classified mouse key: its commands act on what
// lies under the pointer (or on the pane whose copy mode held the drag the
// key ends), and a menu or popup it opens is placed from the event. The
// reports of a drag that something holds go to it instead. An event that
// no binding or mode takes goes on to the program in the pane under the
// pointer, as an unbound key does (a button's release, the wheel turned
// down); a double or triple click (`forward` clear) is made of presses
// that went their own way.
asio::awaitable<proto::Result<void>> dispatch_live_mouse_key(const ServerContext& server, std::uint32_t client,
                                                             MouseClassification classification,
                                                             std::optional<std::uint32_t> held_by_pane, bool forward) {
    std::optional<proto::PaneTarget> pane_target;
    if (held_by_pane && classification.kind == core::mouse::MouseEventKind::MouseDragEnd) {
        if (auto name = proto::SessionName::make(classification.session_name)) {
            pane_target = co_await mouse_drags::pane_with_id(server, *name, *held_by_pane);
        }
    }
    const bool ends_held_drag = pane_target.has_value();
    if (!pane_target && classification.window_index && classification.pane_index) {
        if (auto name = proto::SessionName::make(classification.session_name)) {
            pane_target = proto::PaneTarget{std::move(*name), *classification.window_index, *classification.pane_index};
        }
    }
    if (!pane_target) {
        auto input = co_await attached_input_target(server, client);
        if (!input) co_return std::unexpected(std::move(input).error());
        pane_target = std::move(*input);
    }
    auto session = co_await attached_session_name(server, client);
    if (!session) co_return std::unexpected(std::move(session).error());
    auto command_target = co_await attached_mouse_target(server, *session, classification);
    if (!command_target) co_return proto::Result<void>{};
    if (ends_held_drag) command_target = proto::Target{*pane_target};
    {
        auto registry = co_await server.attached_clients().lock();
        if (ActiveAttach* found = registry->find_mut(client)) found->recorded_mouse = classification;
    }
    proto::Result<bool> dispatched = true;
    if (is_dragging_key(classification.key)) {
        co_await mouse_drags::follow_drag(server, client, classification);
    } else {
        std::optional<proto::Target> mouse_target = *command_target;
        dispatched = co_await key_dispatch::dispatch_attached_key_inner(server, *pane_target, std::move(command_target),
                                                                        std::move(mouse_target), classification.key,
                                                                        client, client, true);
    }
    {
        auto registry = co_await server.attached_clients().lock();
        ActiveAttach* found = registry->find_mut(client);
        if (found != nullptr && found->recorded_mouse == classification) found->recorded_mouse.reset();
    }
    if (!dispatched) co_return std::unexpected(std::move(dispatched).error());
    if (!*dispatched && forward && !ends_held_drag) {
        co_return co_await write_unbound_mouse(server, client, *pane_target, classification);
    }
    co_return proto::Result<void>{};
}

// A mouse report outside a tree chooser acts through a binding of the mouse
// key it is named by, from the layout of the session's current window and
// the client's click and drag state, or else reaches the pane under it. A
// double click is named once its timer has run out, before the next report.
asio::awaitable<ipc::IoResult<void>> handle_attached_live_mouse(const ServerContext& server, std::uint32_t client,
                                                                core::mouse::MouseEvent event) {
    for (const client_modes::ClientMode* mode : client_modes::registered_client_modes()) {
        auto handled = co_await mode->take_mouse(server, client, event);
        if (!handled) continue;
        if (!*handled) co_return ipc::io_fail(live_io_error(handled->error()));
        co_return ipc::IoResult<void>{};
    }
    auto session = co_await attached_session_name(server, client);
    if (!session) co_return ipc::io_fail(live_io_error(session.error()));
    const std::uint64_t attached = co_await control::session_client_count(server, *session);
    std::optional<core::mouse::MouseLayout> layout;
    {
        auto state = co_await server.state().lock();
        layout = mouse_layout::layout_for_session(*state, *session, attached);
    }
    if (!layout) co_return ipc::IoResult<void>{};
    core::mouse::MouseClassifyOutcome classified;
    // The pane whose copy mode held the drag before this report (which may
    // end it).
    std::optional<std::uint32_t> held_by_pane;
    {
        auto registry = co_await server.attached_clients().lock();
        ActiveAttach* found = registry->find_mut(client);
        if (found == nullptr) {
            co_return ipc::io_fail(ipc::IoError::custom(ipc::IoErrorKind::Other, "attached client disappeared"));
        }
        const auto& held = found->mouse.classifier.drag_handler;
        if (held && held->kind == core::mouse::MouseDragHandler::Kind::CopyMode) held_by_pane = held->pane_id;
        found->mouse.last_event = event;
        classified = core::mouse::classify_mouse_event(found->mouse.classifier, *layout, event,
                                                       core::mouse::Clock::now());
    }
    // A double click is named only at the next report: one clicked on
    // another session, which the client has left since, is stale.
    if (classified.double_click && classified.double_click->session_name != session->str()) {
        classified.double_click.reset();
    }
    for (auto* named : {&classified.double_click, &classified.event}) {
        if (!*named) continue;
        const bool forward = named == &classified.event;
        auto dispatched = co_await dispatch_live_mouse_key(server, client, std::move(**named), held_by_pane, forward);
        if (!dispatched) co_return ipc::io_fail(live_io_error(dispatched.error()));
    }
    co_return ipc::IoResult<void>{};
}

// The scan of one message that no owner took as a whole.
class LiveScan {
public:
    // With `escape_final`, a trailing ESC is the Escape key: no more input
    // came in time to make it the start of something else.
    LiveScan(const ServerContext& server, std::uint32_t client, std::string& pending, proto::PaneTarget target,
             bool copy_mode, bool escape_final)
        : server_(server),
          client_(client),
          pending_(pending),
          target_(std::move(target)),
          copy_mode_(copy_mode),
          escape_final_(escape_final) {}

    asio::awaitable<ipc::IoResult<bool>> run();

private:
    std::string_view rest() const { return std::string_view(pending_).substr(scan_); }
    bool has_unflushed() const { return flush_ < scan_; }

    // Writes the text between the flush mark and the scan position.
    asio::awaitable<ipc::IoResult<void>> flush_text();
    asio::awaitable<ipc::IoResult<void>> write(std::string bytes);
    // Rule outcomes: none to go on scanning, a result to end the call.
    asio::awaitable<std::optional<ipc::IoResult<bool>>> paste();
    asio::awaitable<std::optional<ipc::IoResult<bool>>> focus_report();
    asio::awaitable<std::optional<ipc::IoResult<bool>>> mouse();
    asio::awaitable<std::optional<ipc::IoResult<bool>>> extended_key();
    asio::awaitable<std::optional<ipc::IoResult<bool>>> attached_key();
    asio::awaitable<std::optional<ipc::IoResult<bool>>> handle_key(core::keys::KeyCode key, std::size_t length,
                                                                   std::string text_before);
    asio::awaitable<ipc::IoResult<bool>> finish();
    // After a key or mouse event was dispatched: what it opened (a prompt, a
    // mode, an overlay) reads the rest of the input.
    asio::awaitable<std::optional<ipc::IoResult<bool>>> after_dispatch();

    const ServerContext& server_;
    std::uint32_t client_;
    std::string& pending_;
    proto::PaneTarget target_;
    bool copy_mode_;
    bool escape_final_;
    std::size_t scan_ = 0;
    std::size_t flush_ = 0;
    bool written_ = false;
    std::optional<std::uint8_t> backspace_;
    bool may_type_ = false;
    // Whether typed text is read as keys (typed_text_reads_as_keys), read
    // again after any suspension (only then can another task have changed
    // it).
    std::optional<bool> text_as_keys_;
    bool stop_ = false;
};

asio::awaitable<ipc::IoResult<void>> LiveScan::write(std::string bytes) {
    text_as_keys_.reset();
    co_return co_await write_typed_bytes(server_, client_, std::move(bytes));
}

asio::awaitable<ipc::IoResult<void>> LiveScan::flush_text() {
    if (!has_unflushed()) co_return ipc::IoResult<void>{};
    std::string text = pending_.substr(flush_, scan_ - flush_);
    auto written = co_await write(std::move(text));
    if (!written) co_return written;
    written_ = true;
    flush_ = scan_;
    co_return ipc::IoResult<void>{};
}

asio::awaitable<std::optional<ipc::IoResult<bool>>> LiveScan::paste() {
    const std::string_view text = rest();
    const std::size_t end = text.size() >= 12 ? text.find(kPasteEnd, kPasteStart.size()) : std::string_view::npos;
    if (end != std::string_view::npos) {
        auto flushed = co_await flush_text();
        if (!flushed) co_return ipc::io_fail(std::move(flushed).error());
        const std::size_t length = end + kPasteEnd.size();
        std::string pasted = pending_.substr(scan_ + kPasteStart.size(), end - kPasteStart.size());
        text_as_keys_.reset();
        auto written = co_await write_pasted_text(server_, client_, std::move(pasted));
        if (!written) co_return ipc::io_fail(std::move(written).error());
        written_ = true;
        scan_ += length;
        flush_ = scan_;
        co_return std::nullopt;
    }
    // The paste goes on in a later message.
    auto flushed = co_await flush_text();
    if (!flushed) co_return ipc::io_fail(std::move(flushed).error());
    // A long paste is passed on in pieces as it comes, each a paste of its
    // own to the pane, rather than held whole until it ends: held, one of
    // over a mebibyte would end the attachment. The last bytes stay, in
    // case they begin the end marker, behind a start marker for the rest.
    // (What is held may still be the first bytes of the start marker.)
    const std::size_t keep = kPasteEnd.size() - 1;
    if (text.size() > kPasteStart.size() + kLongPastePiece) {
        const std::size_t body = text.size() - kPasteStart.size();
        std::string pasted = pending_.substr(scan_ + kPasteStart.size(), body - keep);
        text_as_keys_.reset();
        auto written = co_await write_pasted_text(server_, client_, std::move(pasted));
        if (!written) co_return ipc::io_fail(std::move(written).error());
        written_ = true;
        pending_.erase(scan_ + kPasteStart.size(), body - keep);
    }
    co_return hold_live_tail(pending_, scan_, "live bracketed paste", written_);
}

// The client's terminal reports focus (focus-events turns that on): the
// pane's program gets the report only when it asked for them itself.
asio::awaitable<std::optional<ipc::IoResult<bool>>> LiveScan::focus_report() {
    auto flushed = co_await flush_text();
    if (!flushed) co_return ipc::io_fail(std::move(flushed).error());
    std::string report = pending_.substr(scan_, kFocusIn.size());
    text_as_keys_.reset();
    auto written = co_await write_focus_report(server_, client_, std::move(report));
    if (!written) co_return ipc::io_fail(std::move(written).error());
    scan_ += kFocusIn.size();
    flush_ = scan_;
    co_return std::nullopt;
}

asio::awaitable<std::optional<ipc::IoResult<bool>>> LiveScan::mouse() {
    auto flushed = co_await flush_text();
    if (!flushed) co_return ipc::io_fail(std::move(flushed).error());
    flush_ = scan_;
    auto last = co_await attached_last_mouse_event(server_, client_);
    const MouseDecodeResult decoded = core::mouse::decode_mouse(rest(), last);
    text_as_keys_.reset();
    switch (decoded.kind) {
        case MouseDecodeResult::Kind::NotMouse: ++scan_; co_return std::nullopt;
        case MouseDecodeResult::Kind::Incomplete: co_return hold_live_tail(pending_, scan_, "live mouse", written_);
        case MouseDecodeResult::Kind::Discard: break;
        case MouseDecodeResult::Kind::Mouse: {
            auto handled = co_await handle_attached_live_mouse(server_, client_, decoded.event);
            if (!handled) co_return ipc::io_fail(std::move(handled).error());
            break;
        }
    }
    scan_ += decoded.consumed;
    flush_ = scan_;
    if (decoded.kind != MouseDecodeResult::Kind::Mouse) co_return std::nullopt;
    // A mouse binding may have opened something, as a key's may.
    co_return co_await after_dispatch();
}

asio::awaitable<std::optional<ipc::IoResult<bool>>> LiveScan::extended_key() {
    std::string preceding = pending_.substr(flush_, scan_ - flush_);
    auto flushed = co_await flush_text();
    if (!flushed) co_return ipc::io_fail(std::move(flushed).error());
    flush_ = scan_;
    KeyDecodeResult decoded = core::input_keys::decode_extended_key(rest(), backspace_);
    if (decoded.kind == KeyDecodeResult::Kind::NotKey) {
        // Not an extended key, but maybe a function or editing key in the
        // form terminals send (ESC [ 15 ~ for F5): typed, it must reach its
        // binding rather than the pane as text.
        const KeyDecodeResult plain = core::input_keys::decode_attached_key(rest(), backspace_);
        if (plain.kind == KeyDecodeResult::Kind::Key && plain.consumed > 2) decoded = plain;
    }
    switch (decoded.kind) {
        case KeyDecodeResult::Kind::NotKey: ++scan_; co_return std::nullopt;
        case KeyDecodeResult::Kind::Incomplete:
            co_return hold_live_tail(pending_, scan_, "live extended key", written_);
        case KeyDecodeResult::Kind::Key: break;
    }
    co_return co_await handle_key(decoded.key, decoded.consumed, std::move(preceding));
}

asio::awaitable<std::optional<ipc::IoResult<bool>>> LiveScan::attached_key() {
    const std::string_view text = rest();
    KeyDecodeResult decoded = core::input_keys::decode_attached_key(text, backspace_);
    // No more came in time: each ESC that waited (ESC ESC too) is Escape.
    if (decoded.kind == KeyDecodeResult::Kind::Incomplete && escape_final_ && text.front() == '\x1b') {
        decoded = KeyDecodeResult::key_of(1, kEscapeKey);
    }
    switch (decoded.kind) {
        case KeyDecodeResult::Kind::NotKey: ++scan_; co_return std::nullopt;
        case KeyDecodeResult::Kind::Incomplete:
            // Copy mode does not wait for the rest of a lone ESC.
            if (copy_mode_ && text == "\x1b") {
                text_as_keys_.reset();
                PromptInputEvent escape = PromptInputEvent::of(PromptInputEvent::Kind::Escape);
                auto handled =
                    co_await offer_live_key_to_copy_mode(server_, client_, target_, std::move(escape), std::nullopt);
                if (!handled) co_return live_io_fail(handled.error());
                if (*handled) {
                    auto flushed = co_await flush_text();
                    if (!flushed) co_return ipc::io_fail(std::move(flushed).error());
                    scan_ += 1;
                    flush_ = scan_;
                    co_return std::nullopt;
                }
            }
            {
                // Only the unfinished key waits (a trailing ESC for its
                // escape-time): what was typed before it goes on now.
                auto flushed = co_await flush_text();
                if (!flushed) co_return ipc::io_fail(std::move(flushed).error());
            }
            co_return hold_live_tail(pending_, scan_, "live attached key", written_);
        case KeyDecodeResult::Kind::Key: break;
    }
    std::string unflushed = pending_.substr(flush_, scan_ - flush_);
    co_return co_await handle_key(decoded.key, decoded.consumed, std::move(unflushed));
}

asio::awaitable<std::optional<ipc::IoResult<bool>>> LiveScan::handle_key(core::keys::KeyCode key, std::size_t length,
                                                                        std::string text_before) {
    text_as_keys_.reset();
    if (!text_before.empty() && may_type_ && same_live_key(key, kEnterKey)) {
        auto recorded =
            co_await attached_input::record_attached_submitted_text(server_, client_, std::move(text_before));
        if (!recorded) co_return ipc::io_fail(std::move(recorded).error());
    }
    auto flushed = co_await flush_text();
    if (!flushed) co_return ipc::io_fail(std::move(flushed).error());
    auto consumed = co_await handle_attached_live_key(server_, client_, key);
    if (!consumed) co_return live_io_fail(consumed.error());
    if (!*consumed) written_ = true;
    scan_ += length;
    flush_ = scan_;
    co_return co_await after_dispatch();
}

asio::awaitable<ipc::IoResult<bool>> LiveScan::finish() {
    if (flush_ < pending_.size() && co_await client_modes::any_mode_open(server_, client_)) {
        std::string remainder = pending_.substr(flush_);
        pending_.clear();
        auto routed =
            co_await attached_input::handle_attached_live_input_inner(server_, client_, pending_, std::move(remainder));
        if (!routed) co_return routed;
        co_return written_;
    }
    if (flush_ < pending_.size()) {
        std::string text = pending_.substr(flush_);
        auto written = co_await write(std::move(text));
        if (!written) co_return ipc::io_fail(std::move(written).error());
        written_ = true;
    }
    pending_.clear();
    co_return written_;
}

asio::awaitable<std::optional<ipc::IoResult<bool>>> LiveScan::after_dispatch() {
    auto rerouted =
        co_await reroute_attached_remaining_input_if_mode_changed(server_, client_, pending_, scan_, copy_mode_);
    if (rerouted) {
        if (!*rerouted) co_return std::move(*rerouted);
        co_return written_ || **rerouted;
    }
    // A mode that opened since takes what is left.
    if (scan_ < pending_.size() && co_await client_modes::any_mode_open(server_, client_)) stop_ = true;
    co_return std::nullopt;
}

asio::awaitable<ipc::IoResult<bool>> LiveScan::run() {
    backspace_ = co_await attached_backspace_byte(server_);
    may_type_ = co_await client_may_type(server_, client_);
    while (scan_ < pending_.size() && !stop_) {
        const std::string_view text = rest();
        std::optional<ipc::IoResult<bool>> ended;
        if (text.starts_with(kPasteStart) ||
            (text.size() >= 3 && text.size() <= 5 && kPasteStart.starts_with(text))) {
            ended = co_await paste();
        } else if (text.starts_with(kFocusIn) || text.starts_with(kFocusOut)) {
            ended = co_await focus_report();
        } else if (text.size() >= 3 && (text.starts_with("\x1b[M") || text.starts_with("\x1b[<"))) {
            ended = co_await mouse();
        } else if (pane_prompt_input::is_extended_key_prefix(text)) {
            ended = co_await extended_key();
        } else {
            if (!text_as_keys_) text_as_keys_ = co_await typed_text_reads_as_keys(server_, client_, target_);
            const auto first = static_cast<std::uint8_t>(text[0]);
            if (!*text_as_keys_ && !copy_mode_ && first >= 0x20 && first != 0x7F) {
                // A run of printable ASCII and valid UTF-8 is text as a
                // whole, up to the next control byte or invalid sequence.
                std::size_t stop = scan_;
                while (stop < pending_.size()) {
                    const auto byte = static_cast<std::uint8_t>(pending_[stop]);
                    if (byte < 0x20 || byte == 0x7F) break;
                    ++stop;
                }
                const auto invalid = text::validate_utf8(std::string_view(pending_).substr(scan_, stop - scan_));
                const std::size_t end = invalid ? scan_ + invalid->valid_up_to : stop;
                if (end > scan_) {
                    scan_ = end;
                    continue;
                }
            }
            if (!*text_as_keys_ && first >= 0x20 && first < 0x7F) {
                // Printable text in copy mode is read as keys.
            } else if (!*text_as_keys_ && !copy_mode_ && first >= 0x80) {
                if (auto character = pane_prompt_input::decode_utf8_char(text)) {
                    scan_ += character->length;
                    continue;
                }
                const std::size_t announced = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
                if (first >= 0xC0 && first <= 0xF7 && text.size() < announced) {
                    co_return hold_live_tail(pending_, flush_, "live utf-8", written_);
                }
            }
            ended = co_await attached_key();
        }
        if (ended) co_return std::move(*ended);
    }
    co_return co_await finish();
}

// A key offered to the key tables, with the client's input pane as the
// commands' target: true when a binding took it.
asio::awaitable<proto::Result<bool>> offer_key_to_tables(const ServerContext& server, std::uint32_t client,
                                                         core::keys::KeyCode key) {
    auto target = co_await attached_input_target(server, client);
    if (!target) co_return std::unexpected(std::move(target).error());
    std::optional<proto::Target> command_target = proto::Target{*target};
    std::optional<proto::Target> no_mouse_target;
    co_return co_await key_dispatch::dispatch_attached_key_inner(server, *target, std::move(command_target),
                                                                 std::move(no_mouse_target), key, client, client, true);
}

client_modes::BoundKey bound_key_for(const ServerContext& server, std::uint32_t client) {
    return [&server, client](core::keys::KeyCode key) { return offer_key_to_tables(server, client, key); };
}

asio::awaitable<ipc::IoResult<bool>> route_live_input(const ServerContext& server, std::uint32_t client,
                                                      std::string& pending, std::string bytes,
                                                      bool escape_final = false);

// What the routing lends the mode that owns the client's input.
client_modes::ModeInput mode_input_for(const ServerContext& server, std::uint32_t client, std::string& pending,
                                       std::string& bytes, bool escape_final, const client_modes::ClientMode& mode) {
    client_modes::ModeInput input{client, pending, bytes, escape_final, {}, {}, {}, {}};
    input.reroute = [&server, client](std::string& kept, std::string rest) {
        return attached_input::handle_attached_live_input_inner(server, client, kept, std::move(rest));
    };
    input.continue_routing = [&server, client, &pending](std::string rest, bool final) {
        return route_live_input(server, client, pending, std::move(rest), final);
    };
    input.bound_key = bound_key_for(server, client);
    input.still_owner = [&server, client, &mode]() -> asio::awaitable<bool> {
        if (co_await input_hold::input_held(server, client)) co_return false;
        client_modes::InputQuery query(server, client);
        auto owner = co_await client_modes::input_owner(server, query);
        co_return owner && *owner == &mode;
    };
    return input;
}

// The routing of one message, once the owners that take whole messages
// have declined it.
asio::awaitable<ipc::IoResult<bool>> route_live_input(const ServerContext& server, std::uint32_t client,
                                                      std::string& pending, std::string bytes, bool escape_final) {
    // A focus report that comes alone is no input for a prompt, menu or
    // chooser: it goes to the pane (or nowhere) whoever has the keyboard.
    while (pending.empty() && (bytes.starts_with(kFocusIn) || bytes.starts_with(kFocusOut))) {
        auto written = co_await write_focus_report(server, client, bytes.substr(0, kFocusIn.size()));
        if (!written) co_return ipc::io_fail(std::move(written).error());
        bytes.erase(0, kFocusIn.size());
        if (bytes.empty()) co_return false;
    }
    // What a binding's list is getting ready to read waits for it.
    if (co_await input_hold::keep_while_held(server, client, pending, bytes)) co_return false;
    // The client's modes, top first: the first open one takes the message.
    client_modes::InputQuery query(server, client);
    const std::vector<bool> open = co_await client_modes::open_modes(server, client);
    const client_modes::ClientModeList modes = client_modes::registered_client_modes();
    for (std::size_t i = 0; i < modes.size(); ++i) {
        bool owns = open[i];
        if (!owns) {
            auto shown = co_await modes[i]->owns_input(server, query);
            if (!shown) co_return live_io_fail(shown.error());
            owns = *shown;
        }
        if (!owns) continue;
        client_modes::ModeInput input = mode_input_for(server, client, pending, bytes, escape_final, *modes[i]);
        auto taken = co_await modes[i]->take_input(server, input);
        // A mode that declined leaves the message to the ones below it.
        if (taken) co_return std::move(*taken);
    }
    auto target = co_await query.input_target();
    if (!target) co_return live_io_fail(target.error());
    bool copy_mode = false;
    {
        auto state = co_await server.state().lock();
        copy_mode = copy_mode_support::target_is_in_copy_mode(*state, *target);
    }
    pending += bytes;
    LiveScan scan(server, client, pending, std::move(*target), copy_mode, escape_final);
    co_return co_await scan.run();
}

// Someone typed in the window: its alerts have been seen.
asio::awaitable<void> clear_session_alerts_on_focus(const ServerContext& server, std::uint32_t client) {
    std::optional<proto::SessionName> session;
    {
        auto registry = co_await server.attached_clients().lock();
        const ActiveAttach* found = registry->find(client);
        if (found == nullptr) co_return;
        session = found->session_name;
    }
    bool cleared = false;
    {
        auto state = co_await server.state().lock();
        core::Session* found = state->sessions.session_mut(*session);
        if (found == nullptr) co_return;
        cleared = found->clear_all_winlink_alert_flags(found->active_window);
    }
    if (cleared) co_await refresh_attached_session(server, *session);
}

// Text typed at a pane that nothing stands in front of goes to the pane
// from one look at the client's record and one at the state, instead of the
// walk of route_live_input, whose every question takes a lock of its own:
// a dozen lock turns per key, on the way of every echo. Nothing stands in
// front when no mode is open on the client, the pane is in no mode of its
// own (copy, view or clock mode: the only mode a pane holds for its
// clients), no input is held or pending, the client may write, its key
// table is the pane's default one and binds no typed text, and the window
// has no alert that typing in it would clear. Then the walk would write
// the text as it is, and so does this; otherwise nothing is done here and
// the answer is none, for the walk to decide. The steps below are that
// decision, shared by the asynchronous form and the one taken at once.

// The bytes are printable text, complete, and nothing waits before them.
bool plain_typed_text(const std::string& pending, const std::string& bytes) {
    if (!pending.empty() || bytes.empty()) return false;
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
    }
    return !text::validate_utf8(bytes);
}

// What the client's record says of it (under the attach registry's lock):
// its session and key table when its text may go straight to the pane.
struct StraightTyping {
    proto::SessionName session;
    std::optional<std::string> table;
};

std::optional<StraightTyping> straight_typing(const ActiveAttach* found) {
    if (found == nullptr || found->input_hold != 0 || !found->held_input.empty()) return std::nullopt;
    if (!may_type(*found)) return std::nullopt;
    if (client_modes::any_mode_open_on(*found)) return std::nullopt;
    return StraightTyping{found->session_name, found->key_table};
}

// Under the state lock: whether the client's text at the pane reads as
// keys, from `reading` when it still holds (it is kept up to date when
// given).
bool straight_text_reads_as_keys(const ServerState& state, const StraightTyping& typing,
                                 const proto::PaneTarget& target, TypedTextReading* reading) {
    const std::uint64_t options = state.options.generation();
    const std::uint64_t bindings = state.key_bindings.generation();
    if (reading != nullptr && reading->holds_for(options, bindings, typing.session, target.window_index,
                                                 target.pane_index, typing.table)) {
        return reading->as_keys;
    }
    // A pane in no mode: its keys start in the key-table option's table.
    const std::string default_table = core::key_table::default_key_table_name(
        false, std::nullopt,
        state.options.resolve_for_pane(target.session_name, target.window_index, target.pane_index,
                                       proto::OptionName::KeyTable));
    const bool as_keys = text_reads_as_keys_from(state, typing.session, typing.table, default_table);
    if (reading != nullptr) {
        *reading = TypedTextReading{true,     options,           bindings, typing.session, target.window_index,
                                    target.pane_index, typing.table, as_keys};
    }
    return as_keys;
}

// Under the state lock: the write of the text to the session's active pane
// started, or none when something stands in front of the pane.
std::optional<PaneInputStarted> start_straight_write(const ServerContext& server, const ServerState& state,
                                                     const StraightTyping& typing, std::string& bytes,
                                                     TypedTextReading* reading) {
    const core::Session* shown = state.sessions.session(typing.session);
    if (shown == nullptr) return std::nullopt;
    const auto alerts = shown->winlink_alerts.find(shown->active_window);
    if (alerts != shown->winlink_alerts.end() && (alerts->second & core::kAlertMask) != 0) return std::nullopt;
    // The active pane of the session's current window, as
    // pane_support::resolve_input_target names it, looked up once.
    const core::Window* window = shown->window_at(shown->active_window);
    const core::Pane* pane = window != nullptr ? window->active() : nullptr;
    if (pane == nullptr) return std::nullopt;
    const proto::PaneTarget target{shown->name, shown->active_window, pane->index};
    const proto::SessionName runtime = state.runtime_session_name_for_window(target.session_name, target.window_index);
    const PaneTranscriptHandle* transcript = state.find_runtime_transcript(runtime, pane->id);
    if (transcript == nullptr || (*transcript)->with([](PaneTranscript& t) { return t.mode.has_value(); })) {
        return std::nullopt;
    }
    if (straight_text_reads_as_keys(state, typing, target, reading)) return std::nullopt;
    // A pane whose program has exited (its record is filed under the
    // runtime session found above).
    if (find_in(state.pane_exit_records, runtime, pane->id) != nullptr) return std::nullopt;
    auto fd = state.pane_terminals.pane_master_fd(runtime, pane->id, target.window_index, target.pane_index);
    if (!fd) return std::nullopt;
    return start_pane_input_write(server.pane_input_queues(), PaneInputMaster{target, pane->id, *fd},
                                  std::move(bytes));
}

void note_dropped_input(const proto::ZenkError& error) { diag_warn("attached input dropped: " + error.message()); }

asio::awaitable<std::optional<ipc::IoResult<bool>>> write_plain_text(const ServerContext& server,
                                                                      std::uint32_t client,
                                                                      const std::string& pending,
                                                                      std::string& bytes) {
    if (!plain_typed_text(pending, bytes)) co_return std::nullopt;
    std::optional<StraightTyping> typing;
    {
        auto registry = co_await server.attached_clients().lock();
        typing = straight_typing(registry->find(client));
    }
    if (!typing) co_return std::nullopt;
    std::optional<PaneInputStarted> started;
    {
        auto state = co_await server.state().lock();
        started = start_straight_write(server, *state, *typing, bytes, nullptr);
    }
    if (!started) co_return std::nullopt;
    auto written = co_await finish_pane_input_write(std::move(*started));
    if (!written) note_dropped_input(written.error());
    co_return ipc::IoResult<bool>{true};
}

}  // namespace

asio::awaitable<proto::Result<bool>> handle_attached_live_key(const ServerContext& server, std::uint32_t client,
                                                              core::keys::KeyCode key) {
    const client_modes::BoundKey bound_key = bound_key_for(server, client);
    for (const client_modes::ClientMode* mode : client_modes::registered_client_modes()) {
        if (auto taken = co_await mode->take_key(server, client, key, bound_key)) co_return std::move(*taken);
    }
    auto target = co_await attached_input_target(server, client);
    if (!target) co_return std::unexpected(std::move(target).error());
    PromptInputEvent event = prompt_keys::decode_prompt_key(key);
    auto copy_mode = co_await offer_live_key_to_copy_mode(server, client, *target, std::move(event), key);
    if (!copy_mode) co_return std::unexpected(std::move(copy_mode).error());
    if (*copy_mode) co_return true;
    std::optional<proto::Target> command_target = proto::Target{*target};
    std::optional<proto::Target> no_mouse_target;
    auto dispatched = co_await key_dispatch::dispatch_attached_key_inner(
        server, *target, std::move(command_target), std::move(no_mouse_target), key, client, client, true);
    if (!dispatched) co_return std::unexpected(std::move(dispatched).error());
    if (*dispatched) co_return true;
    co_return co_await write_unbound_key(server, client, *target, key);
}

asio::awaitable<std::optional<ipc::IoResult<bool>>> reroute_attached_remaining_input_if_mode_changed(
    const ServerContext& server, std::uint32_t client, std::string& pending, std::size_t scan, bool copy_mode) {
    if (scan >= pending.size()) co_return std::nullopt;
    client_modes::InputQuery query(server, client);
    auto target = co_await query.input_target();
    if (!target) co_return live_io_fail(target.error());
    bool taken = co_await input_hold::input_held(server, client);
    if (!taken) {
        auto owner = co_await client_modes::input_owner(server, query);
        if (!owner) co_return live_io_fail(owner.error());
        taken = *owner != nullptr;
    }
    if (!taken) {
        // The pane entered or left copy mode (on this pane or another the
        // key made current): the rest is read as that mode reads it.
        auto state = co_await server.state().lock();
        taken = copy_mode_support::target_is_in_copy_mode(*state, *target) != copy_mode;
    }
    if (!taken) co_return std::nullopt;
    std::string remainder = pending.substr(scan);
    pending.clear();
    co_return co_await attached_input::handle_attached_live_input_inner(server, client, pending, std::move(remainder));
}

bool holds_lone_escape(std::string_view pending) {
    return !pending.empty() && pending.back() == '\x1b' && pending.find(kPasteStart) == std::string_view::npos;
}

asio::awaitable<ipc::IoResult<std::optional<std::chrono::steady_clock::time_point>>> complete_held_escape(
    const ServerContext& server, std::uint32_t client, std::string& pending,
    std::chrono::steady_clock::time_point held_since, std::chrono::steady_clock::time_point now) {
    using Due = std::optional<std::chrono::steady_clock::time_point>;
    if (!holds_lone_escape(pending)) co_return Due{};
    std::uint64_t milliseconds = kDefaultEscapeMillis;
    {
        auto state = co_await server.state().lock();
        if (auto value = state->options.resolve(nullptr, proto::OptionName::EscapeTime)) {
            milliseconds = text::parse_int<std::uint64_t>(*value).value_or(kDefaultEscapeMillis);
        }
    }
    const auto due = held_since + std::chrono::milliseconds(milliseconds);
    if (now < due) co_return Due{due};
    std::string held = std::move(pending);
    pending.clear();
    auto routed = co_await route_live_input(server, client, pending, std::move(held), true);
    if (!routed) co_return ipc::io_fail(std::move(routed).error());
    co_return Due{};
}

asio::awaitable<ipc::IoResult<bool>> handle_attached_live_input_inner(const ServerContext& server, std::uint32_t client,
                                                                      std::string& pending_input, std::string bytes) {
    if (auto written = co_await write_plain_text(server, client, pending_input, bytes)) co_return std::move(*written);
    co_await clear_session_alerts_on_focus(server, client);
    co_return co_await route_live_input(server, client, pending_input, std::move(bytes));
}

std::optional<PaneInputStarted> try_write_typed_text_now(const ServerContext& server, std::uint32_t client,
                                                         const std::string& pending_input, std::string& bytes,
                                                         TypedTextReading* reading) {
    if (!plain_typed_text(pending_input, bytes)) return std::nullopt;
    std::optional<StraightTyping> typing;
    {
        auto registry = server.attached_clients().try_lock();
        if (!registry) return std::nullopt;
        typing = straight_typing((*registry)->find(client));
    }
    if (!typing) return std::nullopt;
    auto state = server.state().try_lock();
    if (!state) return std::nullopt;
    return start_straight_write(server, **state, *typing, bytes, reading);
}

asio::awaitable<ipc::IoResult<void>> handle_attached_live_input(const ServerContext& server, std::uint32_t client,
                                                                std::string& pending_input, std::string bytes) {
    auto handled = co_await handle_attached_live_input_inner(server, client, pending_input, std::move(bytes));
    if (!handled) co_return ipc::io_fail(std::move(handled).error());
    co_return ipc::IoResult<void>{};
}

asio::awaitable<std::optional<std::chrono::steady_clock::time_point>> pending_double_click_deadline(
    const ServerContext& server, std::uint32_t client) {
    auto registry = co_await server.attached_clients().lock();
    const ActiveAttach* found = registry->find(client);
    if (found == nullptr) co_return std::nullopt;
    const core::mouse::ClientMouseState& mouse = found->mouse.classifier;
    if (!mouse.second_click || !mouse.pending_click) co_return std::nullopt;
    co_return mouse.click_deadline;
}

asio::awaitable<ipc::IoResult<void>> complete_double_click(const ServerContext& server, std::uint32_t client) {
    std::optional<MouseClassification> double_click;
    {
        auto registry = co_await server.attached_clients().lock();
        ActiveAttach* found = registry->find_mut(client);
        if (found == nullptr) co_return ipc::IoResult<void>{};
        double_click = found->mouse.classifier.expire_click_timer(core::mouse::Clock::now());
    }
    if (!double_click) co_return ipc::IoResult<void>{};
    auto session = co_await attached_session_name(server, client);
    if (!session) co_return ipc::io_fail(live_io_error(session.error()));
    // Clicked on a session the client has left since: stale.
    if (double_click->session_name != session->str()) co_return ipc::IoResult<void>{};
    auto dispatched = co_await dispatch_live_mouse_key(server, client, std::move(*double_click), std::nullopt, false);
    if (!dispatched) co_return ipc::io_fail(live_io_error(dispatched.error()));
    co_return ipc::IoResult<void>{};
}

}  // namespace attached_input

}  // namespace zenk::server

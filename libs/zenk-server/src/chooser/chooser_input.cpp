/*
 * Turns the bytes a client typed while its chooser was open into key, mouse and editing events,
 * one at a time from the front of the pending buffer. Each pass tries a mouse report, then an
 * extended key, then any other key, and awaits the matching callback before it looks further. An
 * unfinished sequence stays in the buffer for the next call, and input left over when the chooser
 * loses the keyboard is routed elsewhere. The two event handlers at the end run a single event and
 * show a failed action to the client instead of returning it as an error.
 */
#include "chooser/chooser_input.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "chooser/chooser_keys.hpp"
#include "client_modes/retained_input.hpp"
#include "views/status_messages.hpp"
#include "client_modes/prompt_input_decode.hpp"
#include "client_modes/prompt_key.hpp"
#include "zenk/core/input/key_decode.hpp"
#include "clients/attached_client_queries.hpp"

namespace zenk::server::mode_tree_input {

namespace asio = boost::asio;

namespace {

using core::input_keys::KeyDecodeResult;
using core::mouse::MouseDecodeResult;

constexpr core::keys::KeyCode kChooserEscapeKey = 0x1B;

// Only the message survives the change of error type; the kind is Other for each of them.
ipc::IoResult<bool> chooser_io_fail(const proto::ZenkError& error) {
    return ipc::io_fail(ipc::IoError::custom(ipc::IoErrorKind::Other, error.message()));
}

// A chooser action that failed is shown as a failing key binding is; the
// client stays attached.
asio::awaitable<proto::Result<void>> settle_chooser_result(const ServerContext& server, std::uint32_t client,
                                                           proto::Result<bool> result) {
    // The bool, whether the chooser used the event, is dropped here: an unused key is as much a
    // success as a used one.
    if (result) co_return proto::Result<void>{};
    auto session = co_await attached_session_name(server, client);
    // Without a session there is nowhere to show the error, so it goes back to the caller, where
    // the input loop turns it into an I/O failure.
    if (!session) co_return std::unexpected(std::move(result).error());
    co_await report_attached_command_error(server, std::move(*session), client,
                                                         std::move(result).error());
    co_return proto::Result<void>{};
}

// An extended key (ESC [ and a digit), when the bytes start one. Bytes
// that start like one but are not (Home as ESC [ 1 ~, the page keys) are
// read as every other key is, not dropped byte by byte: their digit would
// choose an item.
std::optional<KeyDecodeResult> extended_key(std::string_view text, std::optional<std::uint8_t> backspace) {
    if (!pane_prompt_input::is_extended_key_prefix(text)) return std::nullopt;
    return core::input_keys::decode_extended_key(text, backspace);
}

}  // namespace

asio::awaitable<ipc::IoResult<bool>> handle_attached_mode_tree_input(std::string& pending,
                                                                     const ModeTreeInputCalls& calls) {
    // Bytes before scan are done with. They stay in the buffer while the loop runs and are erased
    // on each way out, so no event is handled twice.
    std::size_t scan = 0;
    // Drops the finished bytes and keeps the unfinished rest under the given label. False is the
    // normal answer, as the next input is appended to what was kept; an error means the rest could
    // not be retained.
    auto hold = [&](std::string_view label) -> ipc::IoResult<bool> {
        pending.erase(0, scan);
        auto kept = pane_attached_input::retain_partial_attached_control_input(label, pending);
        if (!kept) return ipc::io_fail(std::move(kept).error());
        return false;
    };
    while (scan < pending.size()) {
        // A view into pending, so the buffer must not change before this pass has finished with
        // it.
        const std::string_view text = std::string_view(pending).substr(scan);
        // Starts out as a success, so a pass that only skips bytes goes on like one whose callback
        // worked.
        proto::Result<void> handled;
        if (text.size() >= 3 && (text.starts_with("\x1b[M") || text.starts_with("\x1b[<"))) {
            const MouseDecodeResult decoded = core::mouse::decode_mouse(text, calls.last_mouse);
            switch (decoded.kind) {
                case MouseDecodeResult::Kind::NotMouse: scan += 1; break;
                case MouseDecodeResult::Kind::Incomplete: co_return hold("mode-tree mouse");
                case MouseDecodeResult::Kind::Discard: scan += decoded.consumed; break;
                case MouseDecodeResult::Kind::Mouse:
                    // The step over the report follows the callback but comes before the failure
                    // test below, so a report whose action failed is consumed as well.
                    handled = co_await calls.chooser_mouse(decoded.event);
                    scan += decoded.consumed;
                    break;
            }
        } else if (const auto extended = extended_key(text, calls.backspace);
                   extended && extended->kind != KeyDecodeResult::Kind::NotKey) {
            if (extended->kind == KeyDecodeResult::Kind::Incomplete) co_return hold("mode-tree extended key");
            PromptInputEvent event = prompt_keys::decode_prompt_key(extended->key);
            handled = co_await calls.key_or_prefix(std::move(event), extended->key);
            scan += extended->consumed;
        } else {
            KeyDecodeResult decoded = core::input_keys::decode_attached_key(text, calls.backspace);
            // No more came in time: each ESC that waited is Escape.
            if (decoded.kind == KeyDecodeResult::Kind::Incomplete && calls.escape_final && text.front() == '\x1b') {
                // Consumes the ESC alone, so the bytes after it are decoded afresh in the next
                // pass.
                decoded = KeyDecodeResult::key_of(1, kChooserEscapeKey);
            }
            switch (decoded.kind) {
                case KeyDecodeResult::Kind::Key: {
                    // The editing event of the same bytes says more than the
                    // key's name (a character rather than its key).
                    auto event = pane_prompt_input::decode_prompt_input_event(text);
                    // The editing event is used only when it covers exactly the bytes of the key.
                    // With a key of 1 byte and an event of 3, the prompt form of the key is used
                    // instead, since scan moves by the key's length.
                    PromptInputEvent chosen = event && event->length == decoded.consumed
                                                  ? std::move(event->event)
                                                  : prompt_keys::decode_prompt_key(decoded.key);
                    handled = co_await calls.key_or_prefix(std::move(chosen), decoded.key);
                    scan += decoded.consumed;
                    break;
                }
                case KeyDecodeResult::Kind::Incomplete: co_return hold("mode-tree attached key");
                case KeyDecodeResult::Kind::NotKey: {
                    auto event = pane_prompt_input::decode_prompt_input_event(text);
                    // Bytes that are neither a key nor a complete editing event are held until
                    // more input arrives.
                    if (!event) co_return hold("mode-tree prompt input");
                    scan += event->length;
                    handled = co_await calls.chooser_key(std::move(event->event));
                    break;
                }
            }
        }
        if (!handled) {
            // The failed event is removed together with the earlier ones, so it is not tried
            // again; later bytes stay pending.
            pending.erase(0, std::min(scan, pending.size()));
            co_return chooser_io_fail(handled.error());
        }
        // Asked after each event because any of them may close the chooser or open a prompt. If q
        // closes it in the input "qab", scan is 1 and "ab" is left for the fresh routing below.
        if (!co_await calls.keeps_keyboard()) break;
    }
    pending.erase(0, std::min(scan, pending.size()));
    if (pending.empty()) co_return false;
    std::string rest = std::move(pending);
    // A moved-from string may hold anything, so it is cleared explicitly before the await;
    // otherwise old bytes could be read again with the next input.
    pending.clear();
    auto routed = co_await calls.route_rest(std::move(rest));
    if (!routed) co_return routed;
    co_return false;
}

asio::awaitable<proto::Result<void>> handle_mode_tree_key_event(const ServerContext& server, std::uint32_t client,
                                                                PromptInputEvent event) {
    auto handled = co_await mode_tree_keys::handle_mode_tree_key_event(server, client, std::move(event));
    co_return co_await settle_chooser_result(server, client, std::move(handled));
}

asio::awaitable<proto::Result<void>> handle_mode_tree_mouse_event(const ServerContext& server, std::uint32_t client,
                                                                  core::mouse::MouseEvent event) {
    auto handled = co_await mode_tree_keys::handle_mode_tree_mouse_event(server, client, event);
    co_return co_await settle_chooser_result(server, client, std::move(handled));
}

}  // namespace zenk::server::mode_tree_input

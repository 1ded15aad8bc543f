// What an attached client sends: input, keystrokes (acknowledged), resizes
// and unlock. Each message is handled to its end before the next is looked
// at, so the client's input stays in order; the registry lock and the state
// lock are taken one after the other, never together.
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "zenk/types/terminal_size_limit.hpp"
#include "context/async_guarded.hpp"
#include "attach/attach_task.hpp"
#include "attach/attach_wire.hpp"
#include "state/pane_spawning.hpp"
#include "state/server_state.hpp"
#include "context/server_context.hpp"
#include "attach/attached_input.hpp"
#include "diagnostics/diagnostics.hpp"
#include "clients/attached_client_queries.hpp"
#include "hooks/layout_notices.hpp"
#include "overlays/overlay_client_state.hpp"
#include "overlays/overlay_geometry.hpp"
#include "views/attach_refresh.hpp"

namespace zenk::server {

namespace asio = boost::asio;
using proto::attach::AttachMessage;

namespace {

ipc::IoError attach_message_error(std::string text) {
    return ipc::IoError::custom(ipc::IoErrorKind::Other, std::move(text));
}

std::string bytes_text(const proto::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

asio::awaitable<ipc::IoResult<void>> handle_attached_data(AttachControlState& task, const ServerContext& handler,
                                                          std::uint32_t client, std::string bytes) {
    if (task.locked) {
        task.pending_input.clear();
        task.input_walked = true;
        co_return ipc::IoResult<void>{};
    }
    task.viewport.translate_mouse_input(bytes);
    // Text typed at the pane goes to it here when nothing stands in front
    // of it: the common key costs no turn of the runtime.
    if (auto started = attached_input::try_write_typed_text_now(handler, client, task.pending_input, bytes,
                                                                   &task.typed_text)) {
        if (started->rest || started->failure) {
            if (auto written = co_await finish_pane_input_write(std::move(*started)); !written) {
                diag_warn("attached input dropped: " + written.error().message());
            }
        }
        co_return ipc::IoResult<void>{};
    }
    task.input_walked = true;
    co_return co_await attached_input::handle_attached_live_input(handler, client, task.pending_input,
                                                                  std::move(bytes));
}

asio::awaitable<ipc::IoResult<void>> handle_attached_keystroke(AttachControlState& task, const ServerContext& handler,
                                                               std::uint32_t client, std::string keys) {
    const std::size_t length = keys.size();
    bool flag = true;
    if (task.locked) {
        task.pending_input.clear();
    } else {
        // A click lands where the client sees it in the frame.
        task.viewport.translate_mouse_input(keys);
        auto handled = co_await attached_input::handle_attached_live_input_inner(handler, client, task.pending_input,
                                                                                 std::move(keys));
        if (!handled) co_return ipc::io_fail(std::move(handled).error());
        flag = !*handled;
    }
    {
        auto registry = co_await handler.attached_clients().lock();
        if (registry->find(client) == nullptr) {
            co_return ipc::io_fail(attach_message_error(proto::ZenkError::server("attached client disappeared").message()));
        }
    }
    if (length > std::numeric_limits<std::uint32_t>::max()) {
        co_return ipc::io_fail(attach_message_error(proto::ZenkError::server("attached keystroke length overflow").message()));
    }
    const AttachMessage ack{proto::attach::KeyDispatchAck{static_cast<std::uint32_t>(length), flag}};
    co_return co_await emit_attach_message(task.stream, ack);
}

// The client left its screen to stop or to run the lock command: the
// screen and its modes come back before the whole frame.
asio::awaitable<ipc::IoResult<void>> handle_attached_unlock(AttachControlState& task, const ServerContext& handler,
                                                            std::uint32_t client) {
    task.locked = false;
    if (auto written = co_await emit_attach_start(task.stream, task.shown); !written) co_return written;
    {
        auto registry = co_await handler.attached_clients().lock();
        if (ActiveAttach* found = registry->find_mut(client)) found->suspended = false;
    }
    auto session = co_await attached_session_name(handler, client);
    if (session) co_await refresh_attached_client(handler, *session, client);
    co_return ipc::IoResult<void>{};
}

}  // namespace

asio::awaitable<ipc::IoResult<void>> handle_attached_resize(const ServerContext& handler, std::uint32_t client,
                                                            std::uint16_t columns, std::uint16_t rows) {
    if (columns == 0 || rows == 0) co_return ipc::IoResult<void>{};
    // A client's terminal larger than the largest window is shown as much of
    // it as fits.
    const TerminalSize size = clamp_terminal_size(TerminalSize{columns, rows});
    columns = size.cols;
    rows = size.rows;
    std::optional<proto::SessionName> session;
    bool ignored = false;
    {
        auto registry = co_await handler.attached_clients().lock();
        ActiveAttach* found = registry->find_mut(client);
        if (found == nullptr) co_return ipc::IoResult<void>{};
        ignored = found->flags.contains(ClientFlags::kIgnoreSize);
        if (!ignored) {
            found->size = ClientSize{columns, rows};
            // Drawn where it was on a smaller terminal, a menu or popup
            // would run off its edges and wrap over the view.
            if (auto& overlay = overlay_slot(*found).overlay_state) fit_overlay_to_client(*overlay, columns, rows);
        }
        session = found->session_name;
    }
    // A client that ignores its size leaves the session as it is; it is
    // drawn again for its terminal's new size (its view of the window).
    if (ignored) {
        co_await refresh_attached_client(handler, *session, client);
        co_return ipc::IoResult<void>{};
    }
    // The session's redraw draws the fitted menu or popup again over it.
    proto::Result<void> resized;
    std::vector<WindowSize> before;
    {
        auto state = co_await handler.state().lock();
        before = session_window_sizes(*state, *session);
        const std::uint16_t window_rows = window_rows_for_client(state->options, *session, rows);
        resized = state->mutate_session_and_resize_terminals(*session, [&](core::Session& changed) {
            changed.resize_terminal(columns, window_rows);
            return proto::Result<void>{};
        });
    }
    if (!resized) co_return ipc::io_fail(attach_message_error(resized.error().message()));
    co_await refresh_attached_session(handler, *session);
    co_await announce_resized_windows(handler, *session, before);
    co_return ipc::IoResult<void>{};
}

asio::awaitable<ipc::IoResult<void>> process_socket_messages(AttachControlState& task,
                                                             proto::attach::AttachFrameDecoder& decoder,
                                                             const ServerContext& handler, std::uint32_t client) {
    using Tag = proto::attach::AttachTag;
    for (;;) {
        auto next = decoder.next_message();
        if (!next) co_return ipc::io_fail(invalid_attach_message(next.error()));
        if (!*next) co_return ipc::IoResult<void>{};
        AttachMessage message = std::move(**next);
        if (message.tag() != Tag::Data) task.input_walked = true;
        ipc::IoResult<void> handled{};
        switch (message.tag()) {
            case Tag::Data: {
                std::string bytes = bytes_text(std::get<proto::attach::Data>(message.value).bytes);
                handled = co_await handle_attached_data(task, handler, client, std::move(bytes));
                break;
            }
            case Tag::Keystroke: {
                std::string keys = bytes_text(std::get<proto::attach::Keystroke>(message.value).bytes);
                handled = co_await handle_attached_keystroke(task, handler, client, std::move(keys));
                break;
            }
            case Tag::Resize: {
                const TerminalSize size = std::get<proto::attach::Resize>(message.value).size;
                // The view is fitted with the next frame, which the resize brings.
                if (size.cols > 0 && size.rows > 0) task.client_size = clamp_terminal_size(size);
                handled = co_await handle_attached_resize(handler, client, size.cols, size.rows);
                break;
            }
            case Tag::Unlock: handled = co_await handle_attached_unlock(task, handler, client); break;
            case Tag::KeyDispatchAck:
                co_return ipc::io_fail(
                    attach_message_error("received unexpected key dispatch acknowledgement from attach client"));
            case Tag::Lock:
            case Tag::LockShellCommand:
                co_return ipc::io_fail(attach_message_error("received unexpected lock message from attach client"));
            default:
                co_return ipc::io_fail(attach_message_error("received unexpected control action from attach client"));
        }
        if (!handled) co_return handled;
    }
}

}  // namespace zenk::server

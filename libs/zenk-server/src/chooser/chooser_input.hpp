// The tree chooser's keyboard: the loop that reads a client's messages
// while its chooser is open. Keys go to the key tables first and to the
// chooser when no binding took them; mouse reports and editing events that
// are no key (a UTF-8 character) go to the chooser alone. When the chooser
// lets go of the keyboard, the rest of the message is routed afresh.
//
// Thread-safety: coroutines on the server's runtime, run in the client's
// attach task one message at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "client_modes/prompt_input_event.hpp"
#include "zenk/core/keys/key_code.hpp"
#include "zenk/core/mouse/mouse_event.hpp"
#include "zenk/ipc/io_error.hpp"
#include "zenk/proto/error.hpp"

namespace zenk::server {
class ServerContext;
}

namespace zenk::server::mode_tree_input {

// What the chooser's input loop calls; the chooser mode's are built from the
// input routing's services, tests give their own.
struct ModeTreeInputCalls {
    // A decoded key: key tables, then the chooser.
    std::function<boost::asio::awaitable<proto::Result<void>>(PromptInputEvent, core::keys::KeyCode)> key_or_prefix;
    // An editing event that is no key: straight to the chooser.
    std::function<boost::asio::awaitable<proto::Result<void>>(PromptInputEvent)> chooser_key;
    std::function<boost::asio::awaitable<proto::Result<void>>(core::mouse::MouseEvent)> chooser_mouse;
    // Whether the loop goes on: the chooser still open, no prompt open and
    // the input not held.
    std::function<boost::asio::awaitable<bool>()> keeps_keyboard;
    // The input left when the chooser let go of the keyboard, routed afresh.
    std::function<boost::asio::awaitable<ipc::IoResult<bool>>(std::string)> route_rest;
    std::optional<std::uint8_t> backspace;
    std::optional<core::mouse::MouseEvent> last_mouse;
    // A trailing ESC is the Escape key: no more input came in time.
    bool escape_final = false;
};

// The input of a client whose tree chooser is open, already appended to
// `pending`. Success is always false: nothing reaches a pane from here
// except through the fresh routing of the rest.
boost::asio::awaitable<ipc::IoResult<bool>> handle_attached_mode_tree_input(std::string& pending,
                                                                            const ModeTreeInputCalls& calls);

// One key event or mouse event for the client's chooser; an action that
// failed (a refused kill, a template that does not parse) is shown as a
// failing key binding is, and the client stays attached.
boost::asio::awaitable<proto::Result<void>> handle_mode_tree_key_event(const ServerContext& server,
                                                                       std::uint32_t client, PromptInputEvent event);
boost::asio::awaitable<proto::Result<void>> handle_mode_tree_mouse_event(const ServerContext& server,
                                                                         std::uint32_t client,
                                                                         core::mouse::MouseEvent event);

}  // namespace zenk::server::mode_tree_input

// The keys and mouse clicks of an open tree chooser: the name of a decoded
// key, what that name does in each kind of chooser, the shortcut a row's
// key format gives it, and the handling of one key or click for an attached
// client (every key is consumed, bound or not).
//
// Keys work on a copy of the client's chooser state rebuilt from the live
// server; a key that changes the state stores the copy on every client of
// the chooser's session and redraws it.
//
// Thread-safety: the pure functions are safe anywhere; the coroutines run on
// the server's runtime in the client's attach task and take their locks one
// at a time around synchronous work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "zenk/core/keys/key_code.hpp"
#include "zenk/core/mouse/mouse_event.hpp"
#include "zenk/proto/error.hpp"
#include "mode_tree/mode_tree_state.hpp"
#include "client_modes/prompt_input_event.hpp"

namespace zenk::server {
class ServerContext;
}

namespace zenk::server::mode_tree_keys {

enum class ModeTreeKeyOp : std::uint8_t {
    Shortcut,  // not bound: the row whose shortcut the key is, if any
    Up,
    Down,
    PageUp,
    PageDown,
    Home,
    End,
    Left,
    Right,
    Tag,
    TagAll,
    SearchNext,
    SearchPrevious,
    CycleSort,
    Reverse,
    CyclePreview,
    Filter,
    SearchDown,
    SearchUp,
    Command,
    Accept,
    Close,
    Help,
    KillCurrent,
    KillTagged,
    AskDeleteBuffers,
    AskDetachClients,
    Paste,
    PasteAndDelete,
    DeleteBuffers,
    DetachClients,
    CustomizeSet,
    CustomizeUnset,
    CustomizeReset,
};

// "q", "Enter", "C-s", "PPage", "F1"...: the name the key table and the
// shortcuts compare against.
std::string key_name(const PromptInputEvent& event);

// The event a chooser sees for a key code: modifiers are kept in the name
// ("M-a"), so a meta key can be a row's shortcut.
PromptInputEvent key_event_for_code(core::keys::KeyCode key);

// What the key named `name` does in a chooser of `kind`.
ModeTreeKeyOp key_operation(ModeTreeKind kind, std::string_view name);

// The shortcut text of visible row `row` ("" for none).
using RowShortcut = std::function<std::string(std::size_t row)>;

// The key of the first visible row whose shortcut (control characters
// shown as spaces) equals the event's key name; none when no row's does.
std::optional<std::string> shortcut_match(const ModeTreeBuild& build, const PromptInputEvent& event,
                                          const RowShortcut& shortcut_of);

// One key for the client's chooser; false when it did nothing (an unbound
// key without a shortcut, a key on an empty chooser, a client without one).
boost::asio::awaitable<proto::Result<bool>> handle_mode_tree_key_event(const ServerContext& server,
                                                                       std::uint32_t client, PromptInputEvent event);

// A click selects the row under it (never accepts); false on the preview,
// below the rows, or without a chooser.
boost::asio::awaitable<proto::Result<bool>> handle_mode_tree_mouse_event(const ServerContext& server,
                                                                         std::uint32_t client,
                                                                         core::mouse::MouseEvent event);

}  // namespace zenk::server::mode_tree_keys

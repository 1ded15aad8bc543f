// The road of an attached client's input: who owns the keyboard (the
// client's modes, top first: client_modes/client_mode.hpp; copy mode, the
// key tables) and what reaches the pane. The entry points are
// `handle_attached_live_input` (one input message) and its inner form; the
// other steps here are what they are built of.
//
// Input that ends inside an escape sequence, a UTF-8 character or a
// bracketed paste stays in the client's pending buffer until the next
// message completes it, up to a bound; a trailing ESC that no more input
// follows within escape-time is completed as the Escape key by the
// client's attach task, which likewise wakes to deliver a double click
// when no third press came in time.
//
// Nothing of a client without write access reaches a pane: its text,
// pastes and unbound keys are dropped and no line it types is recorded; its
// key bindings still run, and the command queue's access rules decide.
//
// Thread-safety: coroutines on the server's runtime, run in the client's
// attach task one message at a time; each step takes one lock at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "attach/typed_text_reading.hpp"
#include "client_modes/retained_input.hpp"
#include "panes/pane_input.hpp"
#include "zenk/core/keys/key_code.hpp"
#include "zenk/ipc/io_error.hpp"
#include "zenk/proto/error.hpp"

namespace zenk::server {
class ServerContext;
}

namespace zenk::server::attached_input {

// What an attached client types goes to whoever owns its keyboard, else
// the active pane of its session; a read-only client types nothing.
// `pending_input` keeps an incomplete key sequence between messages.
boost::asio::awaitable<ipc::IoResult<void>> handle_attached_live_input(const ServerContext& server,
                                                                       std::uint32_t client, std::string& pending_input,
                                                                       std::string bytes);
// The same for a keystroke message; true when the input was handled.
boost::asio::awaitable<ipc::IoResult<bool>> handle_attached_live_input_inner(const ServerContext& server,
                                                                             std::uint32_t client,
                                                                             std::string& pending_input,
                                                                             std::string bytes);

// Text typed at a pane that nothing stands in front of (see
// handle_attached_live_input: the walk would write it as it is), written at
// once, without waiting: when both the attach registry and the state are
// free, the write started (it may still have a queued rest to finish, or
// a failure to tell); none, with `bytes` untouched, for
// handle_attached_live_input to route. `reading`, when given, keeps
// whether the text reads as keys between calls.
std::optional<PaneInputStarted> try_write_typed_text_now(const ServerContext& server, std::uint32_t client,
                                                         const std::string& pending_input, std::string& bytes,
                                                         TypedTextReading* reading = nullptr);

// One decoded key of the client: the client's modes (a tree chooser takes
// it, bindings first), copy mode's built-in keys, the key tables, and last
// the pane. True when
// something consumed it; false when it went to the pane (or had no bytes for
// it, or was dropped for a client that may not write).
boost::asio::awaitable<proto::Result<bool>> handle_attached_live_key(const ServerContext& server,
                                                                     std::uint32_t client, core::keys::KeyCode key);

// After a key: when input remains past `scan` and a client mode
// (client_modes/client_mode.hpp) has taken the keyboard, the
// client's input is held (clients/input_hold.hpp), or the input pane's copy
// mode is no longer `copy_mode` (what the scan read the rest as), the rest
// is routed afresh (the buffer is emptied) and its result returned; none
// otherwise.
boost::asio::awaitable<std::optional<ipc::IoResult<bool>>> reroute_attached_remaining_input_if_mode_changed(
    const ServerContext& server, std::uint32_t client, std::string& pending, std::size_t scan, bool copy_mode);

// Whether `pending` ends with an ESC that waits for more input to decide
// what it starts (an arrow, a Meta key); an ESC inside an unfinished
// bracketed paste is not such an ESC.
bool holds_lone_escape(std::string_view pending);

// A lone ESC held in `pending` is the Escape key once escape-time (the
// server's option) has passed since `held_since`, when the input that left
// it came. At `now` from then on the held input is routed again with its
// ESC taken as Escape, and none is answered; before then nothing is done
// and the time it is due is answered. None as well when `pending` holds no
// lone ESC.
boost::asio::awaitable<ipc::IoResult<std::optional<std::chrono::steady_clock::time_point>>> complete_held_escape(
    const ServerContext& server, std::uint32_t client, std::string& pending,
    std::chrono::steady_clock::time_point held_since, std::chrono::steady_clock::time_point now);

// A second click that no third press has followed is a double click once
// its timer runs out: its deadline, none when no such click waits.
boost::asio::awaitable<std::optional<std::chrono::steady_clock::time_point>> pending_double_click_deadline(
    const ServerContext& server, std::uint32_t client);

// Once that deadline has passed: the double click goes to its binding.
boost::asio::awaitable<ipc::IoResult<void>> complete_double_click(const ServerContext& server, std::uint32_t client);

}  // namespace zenk::server::attached_input

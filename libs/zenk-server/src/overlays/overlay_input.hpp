// An attached client's input while a menu or popup is open on it, and what
// a menu's choice does.
//
// A menu takes every key and mouse report: the keys go to the menu one at a
// time (several in one chunk in turn), and once a key or click has closed
// the menu the bytes after it stay in the pending input for the rest of the
// attached-input path. A popup takes mouse reports for itself (move, resize,
// its own menu, reports forwarded to its job) and hands every other chunk to
// `popup_input_action`: the job gets it, or it closes the popup. What goes
// to the job (typing, forwarded mouse reports, the paste of the popup's
// menu) is written as a pane's input is: after the registry lock is
// released, through the job's queue of the pane input queues, the client's
// task waiting for it; input the program does not take is dropped, as a
// pane's is, and the client stays.
//
// Chosen commands run in the client's attach task on behalf of the client
// that opened the menu, with the menu's target as current target; the
// client's next input waits for them.
//
// Thread-safety: called from the client's attach task. The attach registry
// lock is held only for synchronous steps; opening a popup's own menu takes
// the server state's lock first and the registry's under it.
#pragma once

#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "zenk/core/mouse/mouse_event.hpp"
#include "zenk/ipc/io_error.hpp"
#include "zenk/proto/error.hpp"
#include "overlays/menu_overlay.hpp"

namespace zenk::server {

class ServerContext;

// Offers `bytes` to the client's overlay: false when the client has none
// (nothing is taken; `pending` is left alone), else true with `bytes`
// appended to `pending` and used: what remains is for the input path (the
// bytes after the key that closed a menu) or a partial sequence kept for the
// next chunk. A partial mouse report or key longer
// than 1048576 bytes empties `pending` and fails (invalid data); a failed
// menu command or popup step (not a write to the job) fails with its error
// as kind other.
boost::asio::awaitable<ipc::IoResult<bool>> handle_overlay_input(const ServerContext& server, std::uint32_t client,
                                                                 std::string& pending, std::string bytes);

// One mouse report for the client's menu (or its popup's menu).
boost::asio::awaitable<proto::Result<void>> handle_menu_mouse_event(const ServerContext& server, std::uint32_t client,
                                                                    core::mouse::MouseEvent event);

// Carries out what the menu decided.
boost::asio::awaitable<proto::Result<void>> apply_menu_outcome(const ServerContext& server, std::uint32_t client,
                                                               MenuOutcome outcome);

}  // namespace zenk::server

// Status messages: a line of text shown in place of the status line of a
// session's clients for a while (what display-message says, the errors of
// commands run from keys, prompts and menus, alerts), then the status line
// again; and the message log that show-messages lists.
//
// The frames are drawn on the rows a client shows: the status row is the
// client's own (below or above the window's panes), so a message covers the
// status line and its restore leaves the panes as they were. A session
// without a status line shows a message over the last row of its panes,
// and the view is drawn again when it goes.
//
// Thread-safety: `status_message_frames` runs with the state lock held;
// `show_status_message` takes the locks it needs one at a time and may run
// on a background command thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::core {
struct Session;
}

namespace zenk::core::options {
class OptionStore;
}

namespace zenk::server {

class ServerContext;
class ServerState;

struct StatusMessageFrames {
    // The message over the status row, or without a status line over the
    // last row of the panes.
    std::string shown;
    // The status line again; empty without one (the client's view is then
    // drawn again: send_attached_overlay).
    std::string restore;
};

StatusMessageFrames status_message_frames(const ServerState& state, const core::Session& session,
                                          std::uint64_t attached, std::string_view text);

// How long a message stays: `display-time` of the session in milliseconds
// (a leading "+" allowed); unset or unreadable: 750; 0 counts as 1.
std::chrono::nanoseconds status_message_display_time(const core::options::OptionStore& options,
                                                     const proto::SessionName& session);

enum class MessageLogging : std::uint8_t {
    Always,
    // Only when a client was shown it (display-message).
    WhenShown,
};

// Shows `text` on every client of `session` that is not suspended for the
// session's display-time, and logs it; true when a client was shown it.
// A session that is gone shows nothing (an Always message is still logged).
boost::asio::awaitable<bool> show_status_message(const ServerContext& server, const proto::SessionName& session,
                                                 std::string text, MessageLogging logging);

// The status-line text of a failed command: the error's text, with the first
// letter raised for the few whole texts that read as sentences.
std::string attached_status_message_for_error(const proto::ZenkError& error);

// Adds the error's status text to the message log and shows it on the
// status line of every client of `session` that is not suspended, for the
// session's `display-time`. Never fails: without the session only the log
// receives it. `client` is the one whose command failed.
boost::asio::awaitable<void> report_attached_command_error(const ServerContext& server, proto::SessionName session,
                                                           std::uint32_t client, proto::ZenkError error);

}  // namespace zenk::server

// Queued display, capture and list commands turned into the requests the
// command line sends: capture-pane, clear-history, show-messages,
// display-message, list-panes and list-windows (list-sessions is with the
// session parsers).
//
// Flags are read as the command line reads them, and every word is looked
// at: an unknown flag ("--" included) is "unsupported <command> flag: <word>", a
// stray word "unexpected argument '<word>' for <command>". display-message is
// the exception: the words after its flags are the message.
//
// Pure functions; list-panes reads the session store, so its caller holds
// the server-state lock.
#pragma once

#include "zenk/core/target_find/target_resolution.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/request.hpp"
#include "queue/command_tokens.hpp"

namespace zenk::server::queue {

proto::Result<proto::Request> parse_capture_pane(CommandTokens tokens);
proto::Result<proto::Request> parse_clear_history(CommandTokens tokens);
proto::Result<proto::Request> parse_show_messages(CommandTokens tokens);
proto::Result<proto::Request> parse_display_message(CommandTokens tokens);
// A session target lists the session's current window.
proto::Result<proto::Request> parse_list_panes(CommandTokens tokens, const core::SessionStore& sessions);
proto::Result<proto::Request> parse_list_windows(CommandTokens tokens);

}  // namespace zenk::server::queue

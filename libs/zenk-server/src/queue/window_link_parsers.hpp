// Queued window link commands turned into the requests the command line
// sends: link-window, move-window, swap-window and unlink-window.
//
// These name their windows explicitly: link-window needs -s and -t,
// unlink-window needs -t, and move-window needs both unless it renumbers
// (-r), when it falls back to the current session of the queue's context.
// swap-window takes the context's current window for the one it is not
// given, and needs both without a context.
//
// Pure functions; callers hold the server-state lock while the session store
// is read.
#pragma once

#include "zenk/core/target_find/target_resolution.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/request.hpp"
#include "queue/command_tokens.hpp"

namespace zenk::server::queue {

proto::Result<proto::Request> parse_link_window(CommandTokens tokens);
proto::Result<proto::Request> parse_move_window(CommandTokens tokens, const core::SessionStore& sessions,
                                                const core::target_find::TargetFindContext& context);
proto::Result<proto::Request> parse_swap_window(CommandTokens tokens);
proto::Result<proto::Request> parse_unlink_window(CommandTokens tokens);

}  // namespace zenk::server::queue

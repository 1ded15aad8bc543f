// Queued window commands turned into the requests the command line sends:
// kill-window, rename-window, resize-window, rotate-window, respawn-window,
// and select-window, last-pane, next-layout and previous-layout through one
// shared builder.
//
// Flags are read as the command line reads them; a value flag takes the
// rest of its word or the next word whole, even one that begins with "-"; the last value given wins. A command
// without -t acts on the current window of the queue's context, except
// resize-window, which needs -t.
//
// Pure functions; callers hold the server-state lock while the session store
// is read.
#pragma once

#include <string_view>

#include "zenk/core/target_find/target_resolution.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/request.hpp"
#include "queue/command_tokens.hpp"

namespace zenk::server::queue {

proto::Result<proto::Request> parse_kill_window(CommandTokens tokens, const core::SessionStore& sessions,
                                                const core::target_find::TargetFindContext& context);
proto::Result<proto::Request> parse_rename_window(CommandTokens tokens, const core::SessionStore& sessions,
                                                  const core::target_find::TargetFindContext& context);
proto::Result<proto::Request> parse_resize_window(CommandTokens tokens);
proto::Result<proto::Request> parse_rotate_window(CommandTokens tokens, const core::SessionStore& sessions,
                                                  const core::target_find::TargetFindContext& context);
proto::Result<proto::Request> parse_respawn_window(CommandTokens tokens, const core::SessionStore& sessions,
                                                   const core::target_find::TargetFindContext& context);
// select-window, last-pane, next-layout or previous-layout, by `command`.
proto::Result<proto::Request> parse_window_request(std::string_view command, CommandTokens tokens,
                                                   const core::SessionStore& sessions,
                                                   const core::target_find::TargetFindContext& context);

}  // namespace zenk::server::queue

// Queued pane layout and transfer commands turned into the requests the
// command line sends: resize-pane, display-panes, select-layout, join-pane
// and move-pane.
//
// Flags are read as the command line reads them; a value flag takes the
// rest of its word or the next word whole. resize-pane, display-panes and select-layout fall back to the
// current pane, session or window of the queue's context without -t;
// join-pane and move-pane need both -s and -t.
//
// Pure functions; callers hold the server-state lock while the session store
// is read.
#pragma once

#include <cstdint>
#include <string_view>

#include "zenk/core/target_find/target_resolution.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/request.hpp"
#include "queue/command_tokens.hpp"

namespace zenk::server::queue {

proto::Result<proto::Request> parse_resize_pane(CommandTokens tokens, const core::SessionStore& sessions,
                                                const core::target_find::TargetFindContext& context);
proto::Result<proto::Request> parse_display_panes(CommandTokens tokens, const core::SessionStore& sessions,
                                                  const core::target_find::TargetFindContext& context);
// select-layout, a custom layout string, -o (the previous layout) or -E
// (spread evenly).
proto::Result<proto::Request> parse_select_layout(CommandTokens tokens, const core::SessionStore& sessions,
                                                  const core::target_find::TargetFindContext& context);
proto::Result<proto::Request> parse_join_pane(CommandTokens tokens);
proto::Result<proto::Request> parse_move_pane(CommandTokens tokens);

}  // namespace zenk::server::queue

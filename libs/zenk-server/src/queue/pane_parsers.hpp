// Queued pane commands turned into the requests the command line sends:
// pipe-pane, swap-pane, break-pane, select-pane, kill-pane, respawn-pane and
// split-window.
//
// The words arrive with their -s/-t values already resolved to canonical
// target texts. Flags are read from the front as the command line reads them;
// pipe-pane, respawn-pane and split-window take the words after their flags
// as the command, the others refuse any word that is not one of their flags.
// A command without -t acts on the current pane of the queue's context.
//
// Pure functions; callers hold the server-state lock while the session store
// is read.
#pragma once

#include <string_view>

#include "queue/command_tokens.hpp"
#include "queue/queue_grammar.hpp"
#include "queue/queued_split_window.hpp"
#include "zenk/core/target_find/target_resolution.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/request.hpp"

namespace zenk::server::queue {

// The size of a pane a command places (split-window, join-pane, move-pane):
// -l in cells, or a percentage with "%"; -p a percentage.
proto::Result<QueueValue> as_split_size(std::string word, std::string_view flag, const QueueScope& scope);

proto::Result<proto::Request> parse_pipe_pane(CommandTokens tokens);
proto::Result<proto::Request> parse_swap_pane(CommandTokens tokens, const core::SessionStore& sessions,
                                              const core::target_find::TargetFindContext& context);
proto::Result<proto::Request> parse_break_pane(CommandTokens tokens, const core::SessionStore& sessions,
                                               const core::target_find::TargetFindContext& context);
// select-pane, select-pane -U/-D/-L/-R, or select-pane -m/-M.
proto::Result<proto::Request> parse_select_pane(CommandTokens tokens, const core::SessionStore& sessions,
                                                const core::target_find::TargetFindContext& context);
// kill-pane.
proto::Result<proto::Request> parse_pane_request(CommandTokens tokens, std::string_view command,
                                                 const core::SessionStore& sessions,
                                                 const core::target_find::TargetFindContext& context);
proto::Result<proto::Request> parse_respawn_pane(CommandTokens tokens, const core::SessionStore& sessions,
                                                 const core::target_find::TargetFindContext& context);
// split-window; with command words the extended request that carries them.
proto::Result<QueuedSplitWindow> parse_split_window(CommandTokens tokens, const core::SessionStore& sessions,
                                                    const core::target_find::TargetFindContext& context);

}  // namespace zenk::server::queue

// The queue parsers of the session commands: the words of new-session,
// kill-session, attach-session, rename-session, list-sessions and the
// session-stepping commands turned into the request the command line would send.
//
// The -t values of kill-session, has-session, next-window, previous-window,
// last-window and rename-session arrive already resolved; new-session,
// attach-session and lock-session get theirs as written.
//
// Thread-safety: pure functions; callers hold the server-state lock for the
// parsers that read the session store.
#pragma once

#include <string_view>

#include "zenk/core/target_find/target_resolution.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/request.hpp"
#include "queue/command_tokens.hpp"

namespace zenk::server::queue {

proto::Result<proto::Request> parse_new_session(CommandTokens tokens);
// No implicit target: "kill-session requires -t target" without -t.
proto::Result<proto::Request> parse_kill_session(CommandTokens tokens);
proto::Result<proto::Request> parse_attach_session(CommandTokens tokens);
proto::Result<proto::Request> parse_rename_session(CommandTokens tokens, const core::SessionStore& sessions,
                                                   const core::target_find::TargetFindContext& context);
proto::Result<proto::Request> parse_list_sessions(CommandTokens tokens);
// has-session, next-window, previous-window, last-window, lock-session.
proto::Result<proto::Request> parse_session_request(CommandTokens tokens, std::string_view command,
                                                    const core::SessionStore& sessions,
                                                    const core::target_find::TargetFindContext& context);

}  // namespace zenk::server::queue

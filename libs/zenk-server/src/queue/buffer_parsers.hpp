// Queued paste-buffer commands turned into the requests the command line
// sends: set-buffer, load-buffer, save-buffer, show-buffer, delete-buffer,
// list-buffers and paste-buffer.
//
// Flags are read as the command line reads them (queue_grammar.hpp); a
// value flag takes the rest of its word or the next word whole. Buffer names are passed on unchecked: whether a buffer exists is
// decided when the request runs. Only paste-buffer names a pane, the current
// one of the queue's context without -t.
//
// Pure functions; callers hold the server-state lock while the session store
// is read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zenk/core/target_find/target_resolution.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/request.hpp"
#include "queue/command_tokens.hpp"

namespace zenk::server::queue {

proto::Result<proto::Request> parse_set_buffer(CommandTokens tokens);
// `cwd`: the working directory of the queue, for a relative path.
proto::Result<proto::Request> parse_load_buffer(CommandTokens tokens, const std::optional<std::string>& cwd);
proto::Result<proto::Request> parse_save_buffer(CommandTokens tokens, const std::optional<std::string>& cwd);
proto::Result<proto::Request> parse_show_buffer(CommandTokens tokens);
proto::Result<proto::Request> parse_delete_buffer(CommandTokens tokens);
proto::Result<proto::Request> parse_list_buffers(CommandTokens tokens);
proto::Result<proto::Request> parse_paste_buffer(CommandTokens tokens, const core::SessionStore& sessions,
                                                 const core::target_find::TargetFindContext& context);

}  // namespace zenk::server::queue

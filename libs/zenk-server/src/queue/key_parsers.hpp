// Queued key commands turned into the requests the command line sends:
// bind-key, list-keys, unbind-key, send-prefix and send-keys.
//
// Only the shape of the words is checked here: key names, key tables and
// bound commands are judged by the handlers that receive the request.
// Targets become pane targets ("work" is work:0.0, "work:1" is work:1.0).
//
// Pure functions; safe from any thread.
#pragma once

#include <string_view>

#include "zenk/proto/error.hpp"
#include "zenk/proto/request.hpp"
#include "queue/command_tokens.hpp"

namespace zenk::server::queue {

proto::Result<proto::Request> parse_bind_key(CommandTokens tokens);
proto::Result<proto::Request> parse_list_keys(CommandTokens tokens);
proto::Result<proto::Request> parse_unbind_key(CommandTokens tokens);
proto::Result<proto::Request> parse_send_prefix(CommandTokens tokens);
// A SendKeysRequest for a target and keys alone; a SendKeysExtRequest as
// soon as a flag or a count is given, or no target.
proto::Result<proto::Request> parse_send_keys(CommandTokens tokens);

}  // namespace zenk::server::queue

// Queued copy-mode and clock-mode turned into their requests. Both take
// flags only: any other word, and any word after "--", is an unexpected
// argument. Targets become pane targets ("work" is work:0.0).
//
// Pure functions; safe from any thread.
#pragma once

#include "zenk/proto/error.hpp"
#include "zenk/proto/request.hpp"
#include "queue/command_tokens.hpp"

namespace zenk::server::queue {

proto::Result<proto::Request> parse_copy_mode(CommandTokens tokens);
proto::Result<proto::Request> parse_clock_mode(CommandTokens tokens);

}  // namespace zenk::server::queue

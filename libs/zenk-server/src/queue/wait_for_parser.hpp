// The queued wait-for's parser (its grammar is kWaitForCommand).
#pragma once

#include "zenk/proto/request.hpp"
#include "queue/command_tokens.hpp"

namespace zenk::server::queue {

proto::Result<proto::Request> parse_wait_for(CommandTokens tokens);

}  // namespace zenk::server::queue

// How typed key names and text become the bytes a pane's program reads:
// key names are encoded for the pane's terminal modes, other text is typed
// as it stands. Shared by send-keys and the client library's pane input.
//
// Thread-safety: call with the state lock held.
#pragma once

#include <string>
#include <vector>

#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::server {
class ServerState;
}

namespace zenk::server::pane_io_encoding {

proto::Result<std::string> encode_tokens_for_target(const ServerState& state, const proto::PaneTarget& target,
                                                    const std::vector<std::string>& tokens);

}  // namespace zenk::server::pane_io_encoding

// How typed key names and text become the bytes a pane's program reads:
// key names are encoded for the pane's terminal modes, other text is typed
// as it stands. Shared by send-keys and the client library's pane input.
//
// Thread-safety: call with the state lock held.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zenk/core/keys/key_code.hpp"
#include "zenk/core/mouse/mouse_classify.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::server {
class ServerState;
}

namespace zenk::server::pane_io_encoding {

// The bytes of `key` for the pane's modes and the global
// extended-keys-format; none when the key has no encoding for a pane.
proto::Result<std::optional<std::string>> encode_key_for_target(const ServerState& state,
                                                                const proto::PaneTarget& target,
                                                                core::keys::KeyCode key);

// The report of a classified mouse event for the pane's mouse modes, with
// coordinates relative to the pane; empty when the event is not over that
// pane or the pane asked for no such report.
proto::Result<std::string> encode_mouse_for_target(const ServerState& state, const proto::PaneTarget& target,
                                                   const core::mouse::MouseClassification& mouse);

proto::Result<std::string> encode_tokens_for_target(const ServerState& state, const proto::PaneTarget& target,
                                                    const std::vector<std::string>& tokens);

}  // namespace zenk::server::pane_io_encoding

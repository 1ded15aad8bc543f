// The key-table steps that read the server state: the table a client's key
// starts in for a pane (copy mode's table by `mode-keys`, else `key-table`,
// else "root"), and a binding lookup in one table with its `Any` binding as
// fallback.
//
// REQUIRES: the server state's lock held by the caller.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zenk/core/keys/key_binding_store.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::server {
class ServerState;
}

namespace zenk::server::key_tables {

// A pane without a transcript counts as out of copy mode.
std::string default_key_table_name(const ServerState& state, const proto::PaneTarget& target);

std::optional<core::keys::KeyBinding> lookup_key_table_binding(const ServerState& state, std::string_view table,
                                                               core::keys::KeyCode key);

// The pane is in copy mode and the user bound the key in its copy-mode
// table to something other than the default: the binding, not copy mode's
// built-in key, takes it.
bool copy_mode_key_rebound(const ServerState& state, const proto::PaneTarget& target, core::keys::KeyCode key);

}  // namespace zenk::server::key_tables

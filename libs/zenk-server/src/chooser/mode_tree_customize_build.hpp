// The rows of a customize chooser: four option groups (the server, the
// chooser's session, its current window, that window's active pane), each
// listing its options as `show-options` prints them, and the key tables
// with their bindings.
//
// Keys: "customize:server" (and session, window, pane) for a group, the
// group key + ":" + the whole listing line for an option (so an option whose
// value changes gets a new key), "customize:keys" for the bindings, then
// "customize:keys:" + table and that + ":" + key name.
//
// The format filter (-f) applies to options only; the text filter to both.
// A group or table whose rows are all filtered out still shows.
//
// Thread-safety: call with the server state locked; reads it, changes
// nothing.
#pragma once

#include <cstdint>

#include "mode_tree/mode_tree_state.hpp"
#include "zenk/proto/error.hpp"

namespace zenk::server {

class ServerState;

namespace mode_tree_customize_build {

// "#{customize_name} #{customize_value}".
extern const std::string_view kDefaultCustomizeRowFormat;

// "session not found: NAME" when the chooser's session has gone.
proto::Result<ModeTreeBuild> build_customize_items(const ModeTreeClientState& chooser, const ServerState& state,
                                                   std::uint32_t client);

}  // namespace mode_tree_customize_build
}  // namespace zenk::server

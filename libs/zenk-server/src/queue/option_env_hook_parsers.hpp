// Queued option, environment and hook commands turned into the requests the
// command line sends: set-option and set-window-option, show-options and
// show-window-options, set-environment, show-environment, set-hook and
// show-hooks.
//
// Besides reading flags these settle the scope a command addresses (global,
// server, session, window or pane) from the scope flags and the kind of the
// -t target; set-option also asks the option table whether the option exists
// and may be set at that scope, so a refused change never reaches the
// server state. Targets are taken as written (the queue has already made
// them canonical where it resolves them); none is looked up here.
//
// Pure functions over constant data; safe from any thread.
#pragma once

#include "zenk/proto/error.hpp"
#include "zenk/proto/request.hpp"
#include "queue/command_tokens.hpp"

namespace zenk::server::queue {

// `window_form`: set-window-option (window scope always on; -w, -p and -U
// are no flags there).
proto::Result<proto::Request> parse_set_option(CommandTokens tokens, bool window_form);
// `window_form`: show-window-options (window scope always on; -s, -w, -p
// and -q are refused).
proto::Result<proto::Request> parse_show_options(CommandTokens tokens, bool window_form);
proto::Result<proto::Request> parse_set_environment(CommandTokens tokens);
proto::Result<proto::Request> parse_show_environment(CommandTokens tokens);
proto::Result<proto::Request> parse_set_hook(CommandTokens tokens);
proto::Result<proto::Request> parse_show_hooks(CommandTokens tokens);

}  // namespace zenk::server::queue

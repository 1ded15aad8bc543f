// Target and scope rules the handlers share: which session, window or pane a
// session, window or scope currently means, the fallback target of a request
// hook, session look-ups with their "not found" texts, and the existence
// checks of scopes.
//
// Thread-safety: pure functions over the session store; callers hold the
// state lock.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/proto/request.hpp"
#include "zenk/proto/response.hpp"

namespace zenk::core {
class SessionStore;
}

namespace zenk::server {

class ServerState;

namespace target_support {

// Whether resolving `text` needs the client's current session: empty, "."
// or ":", ":..." forms, relative "+"/"-" forms, and pane-only forms with a
// "." and no ":".
bool unresolved_target_needs_current_session(std::string_view text);

// The scope of the same session, window or pane.
proto::ScopeSelector target_to_scope(const proto::Target& target);

// The pane the session currently means (its active window's active pane).
std::optional<proto::Target> active_session_target(const core::SessionStore& sessions, const proto::SessionName& name);
// The window's active pane; the window itself when it has none; nothing when
// the session or the window is missing.
std::optional<proto::Target> active_window_target(const core::SessionStore& sessions,
                                                  const proto::WindowTarget& window);

std::optional<proto::Target> target_for_scope_selector(const ServerState& state, const proto::ScopeSelector& scope);
std::optional<proto::Target> target_for_option_scope(const ServerState& state, const proto::OptionScopeSelector& scope);

// The current pane of `session` when it has one; otherwise that of the
// session whose name sorts first (no other session is tried).
std::optional<proto::Target> fallback_current_target(const ServerState& state,
                                                     const std::optional<proto::SessionName>& session);

// The target a finished request's hooks run for: what its answer names (a
// new or renamed session, a window, a pane), else what the request names,
// else the fallback for the client's current session.
std::optional<proto::Target> target_for_request_response(const ServerState& state, const proto::Request& request,
                                                         const proto::Response& response,
                                                         const std::optional<proto::SessionName>& current_session);

// The session `name` resolves to for `command_name` (has-session,
// kill-session, rename-session); nothing when no session matches.
std::expected<std::optional<proto::SessionName>, proto::ZenkError> resolve_session_lookup(
    const core::SessionStore& sessions, std::string_view command_name, const proto::SessionName& name);
// The same, with "session not found: {name}" for a missing session.
std::expected<proto::SessionName, proto::ZenkError> resolve_existing_session_target(const core::SessionStore& sessions,
                                                                                    std::string_view command_name,
                                                                                    const proto::SessionName& name);

}  // namespace target_support

namespace handler_support {

// The outermost missing part of the scope: "session not found: {}", or an
// invalid target "window index does not exist in session" / "pane index does
// not exist in session".
std::expected<void, proto::ZenkError> ensure_scope_session_exists(const ServerState& state,
                                                                  const proto::ScopeSelector& scope);
std::expected<void, proto::ZenkError> ensure_option_scope_exists(const ServerState& state,
                                                                 const proto::OptionScopeSelector& scope);

// "{command} requires an attached client".
proto::ZenkError attached_client_required(std::string_view command_name);

}  // namespace handler_support

}  // namespace zenk::server

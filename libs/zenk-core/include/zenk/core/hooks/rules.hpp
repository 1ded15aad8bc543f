#pragma once

// Hook rules: which scopes each hook accepts, which hooks set-hook refuses, the
// order in which listings show hook names, and the names a global listing
// shows even without commands.
//
// Hook classes follow from the name: 4 window hooks, 7 pane hooks, and the 59
// others are session hooks. Window and pane hooks form the window-scope group,
// session hooks the session-scope group.
//
// Thread-safety: pure functions over constant tables; safe for concurrent use.

#include <optional>
#include <span>
#include <vector>

#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/proto/names.hpp"

namespace zenk::core::hooks::rules {

enum class HookClass { Session, Window, Pane };
enum class HookGroup { SessionScope, WindowScope };

HookClass hook_class(proto::HookName hook);
HookGroup hook_group(proto::HookName hook);

// Global and session scope for session hooks; global and window for window
// hooks; global, window and pane for pane hooks. A rejection is a Server error
// "{hook} does not support {scope} scope".
proto::Result<void> validate_hook_scope(proto::HookName hook, const proto::ScopeSelector& scope);

// What set-hook checks: the hooks the server never raises (client-light-theme,
// client-dark-theme, pane-title-changed, window-resized) are refused with a
// Message error "{hook} is not supported: zenk does not dispatch this hook";
// all others get the scope check.
proto::Result<void> validate_hook_registration(proto::HookName hook, const proto::ScopeSelector& scope);

// All 70 hook names in the order every listing shows them.
std::span<const proto::HookName> display_order();

// The names a global listing of the group shows even when they have no
// command, in display order, limited to `only` when given.
std::vector<proto::HookName> shipped_global_hooks(HookGroup group, std::optional<proto::HookName> only = std::nullopt);

}  // namespace zenk::core::hooks::rules

// QueuedLifecycleEvent: a lifecycle event prepared for the lifecycle task
// (control notifications, then hooks), sent on the request handler's
// broadcast channel of 256 entries.
//
// Preparing it (under the state lock) fixes what its hooks will see: the
// hook commands that apply, the target they run against and the hook format
// values, as they were when the event was raised.
//
// Plain value; `prepare_lifecycle_event` needs the state lock held.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "zenk/core/hooks/bindings.hpp"
#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/proto/names.hpp"
#include "hooks/hook_runtime.hpp"

namespace zenk::server {

class ServerState;

inline constexpr std::size_t kLifecycleChannelCapacity = 256;

struct QueuedLifecycleEvent {
    core::LifecycleEvent event;
    proto::HookName hook{};
    std::optional<proto::Target> target;
    HookFormatValues format_values;
    std::vector<core::HookDispatch> dispatches;
};

// Selects the event's hook commands (one-shot ones are used up), resolves
// its target and computes its format values. REQUIRES: the state lock held.
QueuedLifecycleEvent prepare_lifecycle_event(ServerState& state, core::LifecycleEvent event);
// The same for an event raised on a task that runs hook commands: with hooks
// disabled it selects no hook command (and uses up no one-shot one), so the
// event still gives its control notifications but fires nothing.
QueuedLifecycleEvent prepare_lifecycle_event(ServerState& state, core::LifecycleEvent event, const HookRuntime& hooks);

}  // namespace zenk::server

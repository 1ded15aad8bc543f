// QueuedLifecycleEvent: a lifecycle event ready for delivery to the
// lifecycle task (hooks and control notifications), sent on the request
// handler's broadcast channel of 256 entries.
//
// Minimal form: the event's name. The prepared target, format values and
// hook runs come with the lifecycle events.
//
// Plain value.
#pragma once

#include <cstddef>
#include <string>

namespace zenk::server {

inline constexpr std::size_t kLifecycleChannelCapacity = 256;

struct QueuedLifecycleEvent {
    std::string name;
};

}  // namespace zenk::server

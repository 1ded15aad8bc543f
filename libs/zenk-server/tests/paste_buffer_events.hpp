// The paste-buffer events a test's lifecycle subscription received since it
// last looked, as "+name" for a stored buffer and "-name" for a deleted one.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "zenk/async/broadcast.hpp"
#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "hooks/lifecycle_events.hpp"

namespace zenk::server {

inline std::vector<std::string> paste_buffer_events(async::BroadcastReceiver<QueuedLifecycleEvent>& events) {
    std::vector<std::string> seen;
    while (auto event = events.try_recv()) {
        if (const auto* changed = std::get_if<core::lifecycle::PasteBufferChanged>(&event->event.value())) {
            seen.push_back("+" + changed->buffer_name);
        } else if (const auto* deleted = std::get_if<core::lifecycle::PasteBufferDeleted>(&event->event.value())) {
            seen.push_back("-" + deleted->buffer_name);
        }
    }
    return seen;
}

}  // namespace zenk::server

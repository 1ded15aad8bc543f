// OutputSubscriptionState: the client-library pane-output subscriptions of
// the server, by connection, with the limits they are bound by.
//
// Minimal form: the registry and the questions the server core asks of it
// (is there any, drop a connection's). The subscribe, unsubscribe and cursor
// handlers work on `registry()`.
//
// Thread-safety: external synchronization (the request handler keeps it
// behind a blocking lock).
#pragma once

#include <cstdint>

#include "zenk/core/events/subscription_registry.hpp"

namespace zenk::server {

class OutputSubscriptionState {
public:
    explicit OutputSubscriptionState(const core::events::SubscriptionLimits& limits) : registry_(limits) {}

    bool any() const { return registry_.size() != 0; }
    void remove_connection(std::uint64_t connection_id) { registry_.remove_connection(connection_id); }

    core::events::SubscriptionRegistry& registry() { return registry_; }
    const core::events::SubscriptionRegistry& registry() const { return registry_; }

private:
    core::events::SubscriptionRegistry registry_;
};

}  // namespace zenk::server

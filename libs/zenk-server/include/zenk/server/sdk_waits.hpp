// SdkWaitState: the pending client-library output waits of the server.
//
// Minimal form: the registry, and dropping a connection's waits when it ends.
// Completing the waiting requests comes with the output-wait handlers.
//
// Thread-safety: external synchronization (the request handler keeps it
// behind a blocking lock).
#pragma once

#include <cstdint>

#include "zenk/core/events/sdk_wait_registry.hpp"

namespace zenk::server {

class SdkWaitState {
public:
    void remove_connection(std::uint64_t connection_id) { registry_.remove_connection(connection_id); }

    core::events::SdkWaitRegistry& registry() { return registry_; }
    const core::events::SdkWaitRegistry& registry() const { return registry_; }

private:
    core::events::SdkWaitRegistry registry_;
};

}  // namespace zenk::server

// The request handler most handler tests start from.
#pragma once

#include "zenk/server/daemon_config.hpp"
#include "context/server_context.hpp"

namespace zenk::server::testing {

// A handler owned by uid 1000, with an empty client environment and the
// default subscription limits.
inline ServerContext make_handler() {
    return ServerContext::with_owner_uid_and_environment(1000, ServerContext::Environment{}, SubscriptionLimits{});
}

}  // namespace zenk::server::testing

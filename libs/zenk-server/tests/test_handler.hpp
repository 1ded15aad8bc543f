// The request handler most handler tests start from.
#pragma once

#include "zenk/server/daemon_config.hpp"
#include "zenk/server/request_handler.hpp"

namespace zenk::server::testing {

// A handler owned by uid 1000, with an empty client environment and the
// default subscription limits.
inline RequestHandler make_handler() {
    return RequestHandler::with_owner_uid_and_environment(1000, RequestHandler::Environment{}, SubscriptionLimits{});
}

}  // namespace zenk::server::testing

// Raising a lifecycle event: the event is prepared under the state lock and
// published for the lifecycle task.
//
// Thread-safety: runs on the server's runtime; call with no lock held.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "zenk/core/lifecycle/lifecycle_event.hpp"

namespace zenk::server {

class ServerContext;
class HookRuntime;

// Raises a lifecycle event: prepared under the state lock and published
// for the lifecycle task; dropped while `hooks` has hooks disabled.
boost::asio::awaitable<void> emit(const ServerContext& server, core::LifecycleEvent event, const HookRuntime& hooks);

}  // namespace zenk::server

// The server's exit when it is left empty.
#include "commands/exit_empty.hpp"
#include "control/control_registry.hpp"

#include <algorithm>
#include <atomic>
#include <vector>

#include "zenk/async/blocking_lock.hpp"
#include "zenk/async/broadcast.hpp"
#include "zenk/core/options/option_store.hpp"
#include "handling/road.hpp"
#include "clients/client_registries.hpp"
#include "hooks/lifecycle_events.hpp"
#include "sdk/session_leases.hpp"

namespace zenk::server {

namespace asio = boost::asio;

// With any session left the answer is false and the option is not even read. An unset exit-empty
// counts as off. The shutdown is only marked here, after the state lock is released, and true
// tells the caller that the mark was made.
asio::awaitable<bool> queue_shutdown_if_server_empty(const ServerContext& server) {
    bool empty_and_on = co_await road::under_state_lock(server, [](ServerState& state) {
        if (!state.sessions.iter().empty()) return false;
        auto value = state.options.resolve(nullptr, proto::OptionName::ExitEmpty);
        return value.has_value() && *value == "on";
    });
    if (empty_and_on) server.mark_exit_empty_shutdown_pending();
    co_return empty_and_on;
}

}  // namespace zenk::server

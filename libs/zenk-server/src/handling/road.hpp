// The handler road shared by every request handler: take the state lock,
// run exactly one state operation, release the lock, and turn its result
// into the answer; the follow-up steps run only after a success, without
// the lock. Every handler uses it, the modes' handlers too.
//
// Thread-safety: runs on the server's runtime.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/response.hpp"
#include "zenk/proto/response_payload.hpp"
#include "context/async_guarded.hpp"
#include "state/server_state.hpp"
#include "handling/commands.hpp"
#include "handling/handle_outcome.hpp"
#include "context/server_context.hpp"
#include "handling/error_response.hpp"

namespace zenk::server::road {

using server::error_response;

// Runs `operation(state)` under the state lock and gives its result; the
// lock is released before the caller goes on.
template <typename Operation>
boost::asio::awaitable<std::invoke_result_t<Operation&, ServerState&>> under_state_lock(const ServerContext& handler,
                                                                                        Operation operation) {
    auto locked = co_await handler.state().lock();
    co_return operation(*locked);
}

// How many of the registry's clients are on `session`.
template <typename Registry>
std::size_t session_client_count(const Registry& registry, const proto::SessionName& session) {
    std::size_t count = 0;
    for (const auto& [pid, client] : registry.clients()) {
        const proto::SessionName* on = client.session();
        if (on != nullptr && *on == session) ++count;
    }
    return count;
}

}  // namespace zenk::server::road

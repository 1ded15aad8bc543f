// bind-key, unbind-key and list-keys: the key-binding steps of keys/ under
// the state lock, answered as the requests' responses.
#include <utility>

#include "handling/road.hpp"
#include "zenk/proto/request_payload.hpp"
#include "keys/key_binding_commands.hpp"
#include "state/server_state.hpp"

namespace zenk::server {

namespace asio = boost::asio;

namespace {

// Gives the three commands one way to answer: an error becomes an error response, and a payload is
// moved into the response of its own type.
template <typename Payload>
HandleOutcome key_binding_answer(proto::Result<Payload> result) {
    if (!result) return error_response(std::move(result).error());
    return proto::Response::from(std::move(*result));
}

}  // namespace

// The request is a by-value parameter and so lives in the coroutine frame, which lets the locked
// step capture it by reference while the lock is awaited.
asio::awaitable<HandleOutcome> commands::bind_key(const ServerContext& server, proto::BindKeyRequest request,
                                                  const RequestOrigin&) {
    co_return key_binding_answer(co_await road::under_state_lock(
        server, [&](ServerState& state) { return key_binding_commands::bind_key(state.key_bindings, request); }));
}

// Like bind_key, it hands the step only the key bindings, not the whole state.
asio::awaitable<HandleOutcome> commands::unbind_key(const ServerContext& server, proto::UnbindKeyRequest request,
                                                    const RequestOrigin&) {
    co_return key_binding_answer(co_await road::under_state_lock(
        server, [&](ServerState& state) { return key_binding_commands::unbind_key(state.key_bindings, request); }));
}

asio::awaitable<HandleOutcome> commands::list_keys(const ServerContext& server, proto::ListKeysRequest request,
                                                   const RequestOrigin& origin) {
    // Only the presence of a read-only user matters here, not which user it is. The flag is worked
    // out before the lock and passed to the listing, which takes the whole state.
    const bool read_only = origin.read_only_user.has_value();
    co_return key_binding_answer(co_await road::under_state_lock(
        server, [&](ServerState& state) { return key_binding_commands::list_keys(state, request, read_only); }));
}

}  // namespace zenk::server

// run-shell and if-shell requests: carried out for the requester by the
// shell steps of the queue (queue/shell_commands.hpp).
#include <utility>

#include "handling/road.hpp"
#include "queue/shell_commands.hpp"

namespace zenk::server {

// Hands run-shell and if-shell requests to the queue's handlers and wraps whatever response comes
// back in a HandleOutcome, adding no checks of its own. Both coroutines pass along the client id
// and hook runtime from the origin, so the queue acts for the requester.
boost::asio::awaitable<HandleOutcome> commands::run_shell(const ServerContext& server, proto::RunShellRequest request,
                                                          const RequestOrigin& origin) {
    const HookRuntime hooks = origin.hooks;
    proto::Response response = co_await queue::handle_run_shell(server, std::move(request), origin.client_id, hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> commands::if_shell(const ServerContext& server, proto::IfShellRequest request,
                                                         const RequestOrigin& origin) {
    const HookRuntime hooks = origin.hooks;
    // The request is moved into the handler and must not be read after this call.
    proto::Response response = co_await queue::handle_if_shell(server, std::move(request), origin.client_id, hooks);
    co_return HandleOutcome{std::move(response)};
}

}  // namespace zenk::server

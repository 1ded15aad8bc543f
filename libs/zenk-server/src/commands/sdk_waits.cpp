// cancel-sdk-wait: ends a client-library output wait of the same connection.
#include "zenk/async/blocking_lock.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "context/server_context.hpp"
#include "sdk/sdk_waits.hpp"
#include "commands/commands.hpp"
#include "commands/handle_outcome.hpp"

namespace zenk::server {

boost::asio::awaitable<HandleOutcome> commands::cancel_sdk_wait(const ServerContext& server,
                                                         proto::CancelSdkWaitRequest request,
                                                         const RequestOrigin& origin) {
    const bool removed = server.sdk_waits().with([&](SdkWaitState& waits) {
        return waits.cancel(origin.connection_id, request.owner_id, request.wait_id.value);
    });
    proto::CancelSdkWaitResponse response;
    response.wait_id = request.wait_id;
    response.removed = removed;
    co_return proto::Response::from(std::move(response));
}

}  // namespace zenk::server

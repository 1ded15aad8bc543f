// cancel-sdk-wait: ends a client-library output wait of the same connection.
#include "zenk/async/blocking_lock.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "context/server_context.hpp"
#include "sdk/sdk_waits.hpp"

namespace zenk::server {

boost::asio::awaitable<proto::Response> ServerContext::handle_cancel_sdk_wait(proto::CancelSdkWaitRequest request,
                                                                               std::uint64_t connection_id) const {
    const bool removed = sdk_waits().with([&](SdkWaitState& waits) {
        return waits.cancel(connection_id, request.owner_id, request.wait_id.value);
    });
    proto::CancelSdkWaitResponse response;
    response.wait_id = request.wait_id;
    response.removed = removed;
    co_return proto::Response::from(std::move(response));
}

}  // namespace zenk::server

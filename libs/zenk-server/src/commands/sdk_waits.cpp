// The client-library output waits: wait for bytes in a pane's output (by
// position or by pane id) and cancel such a wait.
//
// A wait subscribes to the pane's output before it registers, so nothing
// published after the request is missed, and then holds its request open
// until the bytes are seen or the wait is cancelled: by a cancel of the same
// user (from any connection; the waiting connection is busy with the wait),
// or because its connection went away. The server sets no time limit.
#include <optional>
#include <utility>
#include <variant>

#include "zenk/async/blocking_lock.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "clients/client_runtime.hpp"
#include "handling/commands.hpp"
#include "handling/error_response.hpp"
#include "handling/handle_outcome.hpp"
#include "state/pane_by_id.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "panes/pane_output.hpp"
#include "sdk/output_wait.hpp"
#include "sdk/sdk_waits.hpp"
#include "state/server_state.hpp"

namespace zenk::server {

namespace asio = boost::asio;

namespace {

proto::Response sdk_wait_answer(proto::SdkWaitId wait_id, proto::SdkWaitOutcome outcome) {
    proto::SdkWaitForOutputResponse response;
    response.wait_id = wait_id;
    response.outcome = outcome;
    return proto::Response::from(std::move(response));
}

// The pane's output from now on, or from its oldest retained chunk.
proto::Result<PaneOutputReceiver> subscribe_for_wait(const ServerState& state, const proto::PaneTargetRef& ref,
                                                     proto::PaneOutputSubscriptionStart start) {
    auto target = pane_by_id::resolve_pane_target_ref(state, ref);
    if (!target) return std::unexpected(std::move(target).error());
    auto output = state.pane_output_for_target(target->session_name, target->window_index, target->pane_index);
    if (!output) return std::unexpected(std::move(output).error());
    return start == proto::PaneOutputSubscriptionStart::Oldest ? output->subscribe_from_oldest() : output->subscribe();
}

asio::awaitable<HandleOutcome> wait_for_pane_output(const ServerContext& server, const RequestOrigin& origin,
                                                   std::uint64_t owner_id, proto::SdkWaitId wait_id,
                                                   proto::PaneTargetRef ref, proto::Bytes bytes,
                                                   proto::PaneOutputSubscriptionStart start) {
    if (bytes.empty()) co_return error_response(proto::ZenkError::server("SDK wait bytes must not be empty"));
    const SdkWaitState::User user = co_await requester_user_id(server, origin.client_id);
    std::optional<proto::Result<PaneOutputReceiver>> subscribed;
    {
        auto state = co_await server.state().lock();
        subscribed.emplace(subscribe_for_wait(*state, ref, start));
    }
    if (!*subscribed) co_return error_response(std::move(*subscribed).error());
    PaneOutputReceiver receiver = std::move(**subscribed);

    auto registered = server.sdk_waits().with([&](SdkWaitState& waits) {
        return waits.register_wait(origin.connection_id, user, owner_id, wait_id.value);
    });
    if (!registered) co_return error_response(std::move(registered).error());
    if (std::holds_alternative<SdkWaitState::AlreadyCancelled>(*registered)) {
        co_return sdk_wait_answer(wait_id, proto::SdkWaitOutcome::Cancelled);
    }
    auto cancel = std::get<SdkWaitState::CancelSignal>(std::move(*registered));
    RegisteredSdkWaitGuard guard(server.sdk_waits(), {owner_id, wait_id.value});

    OutputNeedle needle(std::move(bytes));
    const OutputWatchEnd end = co_await watch_output_for_needle(receiver, needle, cancel);
    proto::SdkWaitOutcome outcome = proto::SdkWaitOutcome::Cancelled;
    if (end == OutputWatchEnd::Matched) {
        // A cancel that came in at the same moment wins.
        const bool still = server.sdk_waits().with(
            [&](SdkWaitState& waits) { return waits.complete(owner_id, wait_id.value); });
        if (still) outcome = proto::SdkWaitOutcome::Matched;
    }
    guard.disarm();
    co_return sdk_wait_answer(wait_id, outcome);
}

}  // namespace

asio::awaitable<HandleOutcome> commands::sdk_wait_for_output(const ServerContext& server,
                                                             proto::SdkWaitForOutputRequest request,
                                                             const RequestOrigin& origin) {
    proto::PaneTargetRef ref{proto::PaneTargetRef::Value(std::move(request.target))};
    co_return co_await wait_for_pane_output(server, origin, request.owner_id, request.wait_id, std::move(ref),
                                                   std::move(request.bytes), request.start);
}

asio::awaitable<HandleOutcome> commands::sdk_wait_for_output_ref(const ServerContext& server,
                                                                 proto::SdkWaitForOutputRefRequest request,
                                                                 const RequestOrigin& origin) {
    co_return co_await wait_for_pane_output(server, origin, request.owner_id, request.wait_id,
                                                   std::move(request.target), std::move(request.bytes),
                                                   request.start);
}

asio::awaitable<HandleOutcome> commands::cancel_sdk_wait(const ServerContext& server,
                                                         proto::CancelSdkWaitRequest request,
                                                         const RequestOrigin& origin) {
    const SdkWaitState::User user = co_await requester_user_id(server, origin.client_id);
    const bool removed = server.sdk_waits().with(
        [&](SdkWaitState& waits) { return waits.cancel(user, request.owner_id, request.wait_id.value); });
    proto::CancelSdkWaitResponse response;
    response.wait_id = request.wait_id;
    response.removed = removed;
    co_return proto::Response::from(std::move(response));
}

}  // namespace zenk::server

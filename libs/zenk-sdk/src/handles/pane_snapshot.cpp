// The pane handle's picture of the visible screen.
#include "handles/exchange.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "zenk/sdk/pane.hpp"

namespace zenk::sdk {

namespace asio = boost::asio;
using proto::ResponseKind;

namespace {

// The existence check, then the snapshot request; a pane that is gone
// before or between the two reads as the empty snapshot.
asio::awaitable<Result<PaneSnapshot>> snapshot_of(Pane pane) {
    auto exists = co_await pane.id();
    if (!exists) co_return std::unexpected(std::move(exists).error());
    if (!*exists) co_return PaneSnapshot{};
    proto::Request request;
    if (pane.addressed_id()) {
        auto supported = co_await detail::require_pane_by_id(pane.transport());
        if (!supported) co_return std::unexpected(std::move(supported).error());
        request = proto::Request::from(proto::PaneSnapshotRefRequest{pane.proto_target_ref()});
    } else {
        request = proto::Request::make<proto::RequestKind::PaneSnapshot>(to_pane_target(pane.pane_ref()));
    }
    auto answer =
        co_await detail::exchange(pane.transport(), std::move(request), ResponseKind::PaneSnapshot, "pane-snapshot");
    if (!answer) {
        if (is_gone_error(answer.error(), pane.pane_ref())) co_return PaneSnapshot{};
        co_return std::unexpected(std::move(answer).error());
    }
    co_return snapshot::snapshot_from_response(std::move(*answer->get_if<ResponseKind::PaneSnapshot>()));
}

}  // namespace

asio::awaitable<Result<PaneSnapshot>> Pane::snapshot() const { return snapshot_of(*this); }

}  // namespace zenk::sdk

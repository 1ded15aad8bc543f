// The codec of the client library's responses (snapshots, output subscriptions, waits, broadcast input, leases).
#include "payload_ops.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::proto::detail {

ZENK_DEFINE_RESPONSE_OPS(PaneSnapshot)
ZENK_DEFINE_RESPONSE_OPS(SubscribePaneOutput)
ZENK_DEFINE_RESPONSE_OPS(UnsubscribePaneOutput)
ZENK_DEFINE_RESPONSE_OPS(PaneOutputCursor)
ZENK_DEFINE_RESPONSE_OPS(PaneOutputLag)
ZENK_DEFINE_RESPONSE_OPS(SdkWaitForOutput)
ZENK_DEFINE_RESPONSE_OPS(CancelSdkWait)
ZENK_DEFINE_RESPONSE_OPS(PaneBroadcastInput)
ZENK_DEFINE_RESPONSE_OPS(CreateSessionLease)

}  // namespace zenk::proto::detail

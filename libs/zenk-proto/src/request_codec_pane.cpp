// The codec of the pane and layout requests.
#include "payload_ops.hpp"
#include "zenk/proto/request_payload.hpp"

namespace zenk::proto {

// The record states its required fields itself and passes them to decode_tolerant. Whoever changes
// its fields must keep kRequiredWireFields in step, since nothing here compares the two.
DecodeStatus decode(Decoder& d, SplitWindowExtRequest& record) {
    return decode_tolerant(d, record, SplitWindowExtRequest::kRequiredWireFields);
}

DecodeStatus decode(Decoder& d, RespawnPaneRequest& record) {
    return decode_tolerant(d, record, RespawnPaneRequest::kRequiredWireFields);
}

namespace detail {

// PayloadOpsFor::read calls decode on the concrete payload type, so a payload of either record
// above is read by its own overload. That call also decides ownership: the new object is released
// to the request only after decode succeeds, and a failed read frees it.
ZENK_DEFINE_REQUEST_OPS(SplitWindow)
ZENK_DEFINE_REQUEST_OPS(SwapPane)
ZENK_DEFINE_REQUEST_OPS(LastPane)
ZENK_DEFINE_REQUEST_OPS(JoinPane)
ZENK_DEFINE_REQUEST_OPS(BreakPane)
ZENK_DEFINE_REQUEST_OPS(KillPane)
ZENK_DEFINE_REQUEST_OPS(SelectLayout)
ZENK_DEFINE_REQUEST_OPS(ResizePane)
ZENK_DEFINE_REQUEST_OPS(DisplayPanes)
ZENK_DEFINE_REQUEST_OPS(SelectPane)
ZENK_DEFINE_REQUEST_OPS(SelectPaneAdjacent)
ZENK_DEFINE_REQUEST_OPS(SendKeys)
ZENK_DEFINE_REQUEST_OPS(NextLayout)
ZENK_DEFINE_REQUEST_OPS(PreviousLayout)
ZENK_DEFINE_REQUEST_OPS(SendKeysExt)
ZENK_DEFINE_REQUEST_OPS(SelectCustomLayout)
ZENK_DEFINE_REQUEST_OPS(SelectOldLayout)
ZENK_DEFINE_REQUEST_OPS(SpreadLayout)
ZENK_DEFINE_REQUEST_OPS(MovePane)
ZENK_DEFINE_REQUEST_OPS(PipePane)
ZENK_DEFINE_REQUEST_OPS(RespawnPane)
ZENK_DEFINE_REQUEST_OPS(SelectPaneMark)
ZENK_DEFINE_REQUEST_OPS(SplitWindowExt)
ZENK_DEFINE_REQUEST_OPS(PaneSnapshot)
ZENK_DEFINE_REQUEST_OPS(SubscribePaneOutput)
ZENK_DEFINE_REQUEST_OPS(UnsubscribePaneOutput)
ZENK_DEFINE_REQUEST_OPS(PaneOutputCursor)
ZENK_DEFINE_REQUEST_OPS(PaneInput)
ZENK_DEFINE_REQUEST_OPS(PaneResize)
ZENK_DEFINE_REQUEST_OPS(PaneKill)
ZENK_DEFINE_REQUEST_OPS(PaneRespawn)
ZENK_DEFINE_REQUEST_OPS(PaneSnapshotRef)
ZENK_DEFINE_REQUEST_OPS(PaneSelect)
ZENK_DEFINE_REQUEST_OPS(PaneBroadcastInput)
ZENK_DEFINE_REQUEST_OPS(SubscribePaneOutputRef)

}  // namespace detail
}  // namespace zenk::proto

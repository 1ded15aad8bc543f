// The codec of the client, scripting, target, server-access and output-wait requests, the handshake and control mode.
#include "payload_ops.hpp"
#include "zenk/proto/request_payload.hpp"

namespace zenk::proto {

namespace detail {

// The extern declarations in payload_ops.hpp give these const tables external linkage; without
// them each would be local to this file and request.cpp could not link to it. The order of the
// lines is free, because kOps takes its order from request_list.def, not from here.
ZENK_DEFINE_REQUEST_OPS(DisplayMessage)
ZENK_DEFINE_REQUEST_OPS(RunShell)
ZENK_DEFINE_REQUEST_OPS(IfShell)
ZENK_DEFINE_REQUEST_OPS(WaitFor)
ZENK_DEFINE_REQUEST_OPS(ListPanes)
ZENK_DEFINE_REQUEST_OPS(SourceFile)
ZENK_DEFINE_REQUEST_OPS(SwitchClientExt)
ZENK_DEFINE_REQUEST_OPS(ControlMode)
ZENK_DEFINE_REQUEST_OPS(ShowMessages)
ZENK_DEFINE_REQUEST_OPS(AttachSessionExt)
ZENK_DEFINE_REQUEST_OPS(SwitchClientExt2)
ZENK_DEFINE_REQUEST_OPS(LockClient)
ZENK_DEFINE_REQUEST_OPS(ServerAccess)
ZENK_DEFINE_REQUEST_OPS(RefreshClient)
ZENK_DEFINE_REQUEST_OPS(ListClients)
ZENK_DEFINE_REQUEST_OPS(DetachClientExt)
ZENK_DEFINE_REQUEST_OPS(AttachSessionExt2)
ZENK_DEFINE_REQUEST_OPS(SwitchClientExt3)
ZENK_DEFINE_REQUEST_OPS(ResolveTarget)
ZENK_DEFINE_REQUEST_OPS(Handshake)
ZENK_DEFINE_REQUEST_OPS(SdkWaitForOutput)
ZENK_DEFINE_REQUEST_OPS(CancelSdkWait)
ZENK_DEFINE_REQUEST_OPS(SdkWaitForOutputRef)

}  // namespace detail
}  // namespace zenk::proto

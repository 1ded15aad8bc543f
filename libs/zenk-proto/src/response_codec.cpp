// The codec of the response records of several fields: sessions, windows,
// panes, options, environment, hooks, buffers, keys and clients, and the
// error and handshake responses.
#include "payload_ops.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::proto::detail {

ZENK_DEFINE_RESPONSE_OPS(NewSession)
ZENK_DEFINE_RESPONSE_OPS(ListWindows)
ZENK_DEFINE_RESPONSE_OPS(MoveWindow)
ZENK_DEFINE_RESPONSE_OPS(SwapWindow)
ZENK_DEFINE_RESPONSE_OPS(SwapPane)
ZENK_DEFINE_RESPONSE_OPS(BreakPane)
ZENK_DEFINE_RESPONSE_OPS(KillPane)
ZENK_DEFINE_RESPONSE_OPS(ResizePane)
ZENK_DEFINE_RESPONSE_OPS(DisplayPanes)
ZENK_DEFINE_RESPONSE_OPS(SetOption)
ZENK_DEFINE_RESPONSE_OPS(SetEnvironment)
ZENK_DEFINE_RESPONSE_OPS(SetHook)
ZENK_DEFINE_RESPONSE_OPS(Error)
ZENK_DEFINE_RESPONSE_OPS(ShowOptions)
ZENK_DEFINE_RESPONSE_OPS(ShowEnvironment)
ZENK_DEFINE_RESPONSE_OPS(CapturePane)
ZENK_DEFINE_RESPONSE_OPS(SetOptionByName)
ZENK_DEFINE_RESPONSE_OPS(ShowHooks)
ZENK_DEFINE_RESPONSE_OPS(BindKey)
ZENK_DEFINE_RESPONSE_OPS(UnbindKey)
ZENK_DEFINE_RESPONSE_OPS(ListKeys)
ZENK_DEFINE_RESPONSE_OPS(SendPrefix)
ZENK_DEFINE_RESPONSE_OPS(CopyMode)
ZENK_DEFINE_RESPONSE_OPS(ClockMode)
ZENK_DEFINE_RESPONSE_OPS(ListClients)
ZENK_DEFINE_RESPONSE_OPS(Handshake)

}  // namespace zenk::proto::detail

// The codec of the key, mode, buffer, capture, option, environment and hook requests.
#include "payload_ops.hpp"
#include "zenk/proto/request_payload.hpp"

namespace zenk::proto {

namespace detail {

// A new request kind needs such a line in exactly one codec source file. kOps in request.cpp takes
// the address of the table of each listed kind, so a missing line shows up as an undefined symbol
// when linking, and a repeated one as a duplicate definition.
ZENK_DEFINE_REQUEST_OPS(SetOption)
ZENK_DEFINE_REQUEST_OPS(SetEnvironment)
ZENK_DEFINE_REQUEST_OPS(SetHook)
ZENK_DEFINE_REQUEST_OPS(ShowOptions)
ZENK_DEFINE_REQUEST_OPS(ShowEnvironment)
ZENK_DEFINE_REQUEST_OPS(SetBuffer)
ZENK_DEFINE_REQUEST_OPS(ShowBuffer)
ZENK_DEFINE_REQUEST_OPS(PasteBuffer)
ZENK_DEFINE_REQUEST_OPS(ListBuffers)
ZENK_DEFINE_REQUEST_OPS(DeleteBuffer)
ZENK_DEFINE_REQUEST_OPS(LoadBuffer)
ZENK_DEFINE_REQUEST_OPS(SaveBuffer)
ZENK_DEFINE_REQUEST_OPS(CapturePane)
ZENK_DEFINE_REQUEST_OPS(SetOptionByName)
ZENK_DEFINE_REQUEST_OPS(SetHookMutation)
ZENK_DEFINE_REQUEST_OPS(ShowHooks)
ZENK_DEFINE_REQUEST_OPS(BindKey)
ZENK_DEFINE_REQUEST_OPS(UnbindKey)
ZENK_DEFINE_REQUEST_OPS(ListKeys)
ZENK_DEFINE_REQUEST_OPS(SendPrefix)
ZENK_DEFINE_REQUEST_OPS(ClearHistory)
ZENK_DEFINE_REQUEST_OPS(CopyMode)
ZENK_DEFINE_REQUEST_OPS(ClockMode)
ZENK_DEFINE_REQUEST_OPS(SuspendClient)

}  // namespace detail
}  // namespace zenk::proto

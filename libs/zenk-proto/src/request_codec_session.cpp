// The codec of the session and window requests, session leases, and the requests without payload.
#include "payload_ops.hpp"
#include "zenk/proto/request_payload.hpp"

namespace zenk::proto {

// Being an ordinary function for this exact type, it is preferred over an equally good decode
// template, which is how the record gets its tolerant reading.
DecodeStatus decode(Decoder& d, NewSessionExtRequest& record) {
    return decode_tolerant(d, record, NewSessionExtRequest::kRequiredWireFields);
}

DecodeStatus decode(Decoder& d, NewWindowRequest& record) {
    return decode_tolerant(d, record, NewWindowRequest::kRequiredWireFields);
}

DecodeStatus decode(Decoder& d, RespawnWindowRequest& record) {
    return decode_tolerant(d, record, RespawnWindowRequest::kRequiredWireFields);
}

namespace detail {

// An empty payload type selects the specialization of PayloadOpsFor whose clone and read yield
// null, so such a request owns no heap object and puts no payload bytes on the wire. Giving such a
// type its first field switches it to the allocating operations and changes its wire form.
ZENK_DEFINE_REQUEST_OPS(NewSession)
ZENK_DEFINE_REQUEST_OPS(HasSession)
ZENK_DEFINE_REQUEST_OPS(KillSession)
ZENK_DEFINE_REQUEST_OPS(NewWindow)
ZENK_DEFINE_REQUEST_OPS(KillWindow)
ZENK_DEFINE_REQUEST_OPS(SelectWindow)
ZENK_DEFINE_REQUEST_OPS(RenameWindow)
ZENK_DEFINE_REQUEST_OPS(NextWindow)
ZENK_DEFINE_REQUEST_OPS(PreviousWindow)
ZENK_DEFINE_REQUEST_OPS(LastWindow)
ZENK_DEFINE_REQUEST_OPS(ListWindows)
ZENK_DEFINE_REQUEST_OPS(MoveWindow)
ZENK_DEFINE_REQUEST_OPS(SwapWindow)
ZENK_DEFINE_REQUEST_OPS(RotateWindow)
ZENK_DEFINE_REQUEST_OPS(AttachSession)
ZENK_DEFINE_REQUEST_OPS(SwitchClient)
ZENK_DEFINE_REQUEST_OPS(DetachClient)
ZENK_DEFINE_REQUEST_OPS(RenameSession)
ZENK_DEFINE_REQUEST_OPS(ListSessions)
ZENK_DEFINE_REQUEST_OPS(NewSessionExt)
ZENK_DEFINE_REQUEST_OPS(KillServer)
ZENK_DEFINE_REQUEST_OPS(LockServer)
ZENK_DEFINE_REQUEST_OPS(LockSession)
ZENK_DEFINE_REQUEST_OPS(ResizeWindow)
ZENK_DEFINE_REQUEST_OPS(RespawnWindow)
ZENK_DEFINE_REQUEST_OPS(LinkWindow)
ZENK_DEFINE_REQUEST_OPS(UnlinkWindow)
ZENK_DEFINE_REQUEST_OPS(CreateSessionLease)
ZENK_DEFINE_REQUEST_OPS(RenewSessionLease)
ZENK_DEFINE_REQUEST_OPS(ReleaseSessionLease)

}  // namespace detail
}  // namespace zenk::proto

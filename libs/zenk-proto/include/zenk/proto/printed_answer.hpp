// Printed answers read in place: the bytes a capture printed (capture-pane
// -p), found where they lie in the answer's payload, so that a client can
// write a long capture out without first copying it into a response.
//
// A pure function over the payload; it decodes only the few bytes ahead of
// the printed ones and reads what a full decode would.
#pragma once

#include <optional>

#include "zenk/proto/codec_fwd.hpp"

namespace zenk::proto::codec {

// The printed bytes of a capture-pane answer that carries them and no
// buffer name; none for any other payload (another kind, an error, bytes
// that do not decode), which the caller then decodes whole.
std::optional<ByteView> printed_capture_bytes(ByteView payload);

}  // namespace zenk::proto::codec

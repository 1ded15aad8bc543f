// What a read-only client may ask, as the read_only column of each request's
// row in requests/routes.def says: the requests that only look or move the
// client itself, the rewrite of attach requests into read-only attaches, and
// "client is read-only" for everything else.
//
// A read-only client gets no environment values and cannot fill paste
// buffers: show-environment and a capture-pane that stores a buffer are
// refused too.
//
// Thread-safety: a pure function.
#pragma once

#include <expected>

#include "zenk/proto/error.hpp"
#include "zenk/proto/request.hpp"
#include "access/server_access.hpp"

namespace zenk::server {

// The request to run for a peer with `mode` (unchanged for read-write), or
// the error to answer instead.
std::expected<proto::Request, proto::ZenkError> apply_access_policy(proto::Request request, AccessMode mode);

}  // namespace zenk::server

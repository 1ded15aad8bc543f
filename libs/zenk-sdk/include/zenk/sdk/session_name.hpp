// The library's check of a session name given by its caller or read from a
// server's text answer: non-empty and without ':' or '.', since those two
// separate the parts of a target. The protocol's own constructor would
// quietly replace them, and a name changed that way could address another
// session; the library refuses it before anything is sent.
//
// Pure function; safe from any thread.
#pragma once

#include <string_view>

#include "zenk/proto/identity.hpp"
#include "zenk/sdk/error.hpp"

namespace zenk::sdk {

// The name; a `Protocol` error around the protocol's empty-name or
// invalid-character error otherwise.
Result<proto::SessionName> session_name(std::string_view text);

}  // namespace zenk::sdk

// The errors of a failed capability handshake.
#pragma once

#include <string_view>

#include "zenk/sdk/error.hpp"

namespace zenk::sdk::detail {

inline constexpr std::string_view kHandshakeCommand = "handshake";

// `Unsupported` "protocol.capabilities" with the hint "upgrade the zenk
// daemon to one that advertises `protocol.capabilities` before using SDK
// capability negotiation; {reason}".
Error handshake_upgrade_error(std::string_view reason);

// What a failed handshake request reports: a server that did not know the
// command or could not decode the request gets the upgrade error; anything
// else is returned unchanged.
Error normalize_handshake_error(Error error);

}  // namespace zenk::sdk::detail

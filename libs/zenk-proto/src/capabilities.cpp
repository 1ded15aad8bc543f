/*
 * Holds the fixed list of capability names on offer and checks a handshake request against the
 * wire version and a list of names. HandshakeResponse::current() reports the same version and
 * list.
 */
#include "zenk/proto/capabilities.hpp"

#include <algorithm>

#include "zenk/proto/answer_pieces.hpp"
#include "zenk/proto/frame.hpp"

namespace zenk::proto {

const std::vector<std::string>& supported_capabilities() {
    static const std::vector<std::string> names = {
        "rpc.detached",      "protocol.capabilities", "protocol.framed_errors",
        "stream.attach",     "stream.control",        "daemon.shutdown",
        "sdk.waits",         "sdk.pane.by_id",        "sdk.pane.broadcast",
        "sdk.session.lease", "sdk.process.command",   std::string(codec::kSplitAnswersCapability),
    };
    return names;
}

Result<void> HandshakeRequest::validate_against(std::span<const std::string> supported) const {
    // The wire version must lie inside the request's inclusive range: a request for 2 to 3 fails
    // when kWireVersion is 1. The error carries this side's version and the request's range.
    if (minimum_wire_version > codec::kWireVersion || maximum_wire_version < codec::kWireVersion) {
        return fail(
            ZenkError::unsupported_wire_version(codec::kWireVersion, minimum_wire_version, maximum_wire_version));
    }
    // Stops at the first name not found, so the error names one capability even when several are
    // absent.
    for (const auto& name : required_capabilities) {
        if (std::find(supported.begin(), supported.end(), name) == supported.end()) {
            return fail(ZenkError::unsupported_capability(name, {supported.begin(), supported.end()}));
        }
    }
    return {};
}

HandshakeResponse HandshakeResponse::current() { return {codec::kWireVersion, supported_capabilities()}; }

}  // namespace zenk::proto

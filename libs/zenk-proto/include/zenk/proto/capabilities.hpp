// The capability handshake: a client states the wire versions it speaks and
// the capabilities it needs; the server confirms version 1 and lists what it
// offers, or refuses. Plain values; safe to share between threads.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zenk/proto/error.hpp"
#include "zenk/proto/wire_fields.hpp"

namespace zenk::proto {

// The capabilities this server offers, in the order it lists them.
const std::vector<std::string>& supported_capabilities();

struct HandshakeRequest {
    std::uint32_t minimum_wire_version = 0;
    std::uint32_t maximum_wire_version = 0;
    std::vector<std::string> required_capabilities;

    ZENK_WIRE_FIELDS(minimum_wire_version, maximum_wire_version, required_capabilities)

    // UnsupportedWireVersion {1, minimum, maximum} when version 1 is outside
    // the range; else UnsupportedCapability for the first required name not
    // in `supported` (compared byte for byte); else success.
    Result<void> validate_against(std::span<const std::string> supported) const;

    friend bool operator==(const HandshakeRequest&, const HandshakeRequest&) = default;
};

struct HandshakeResponse {
    std::uint32_t wire_version = 0;
    std::vector<std::string> capabilities;

    ZENK_WIRE_FIELDS(wire_version, capabilities)

    // Version 1 and `supported_capabilities()`.
    static HandshakeResponse current();

    friend bool operator==(const HandshakeResponse&, const HandshakeResponse&) = default;
};

}  // namespace zenk::proto

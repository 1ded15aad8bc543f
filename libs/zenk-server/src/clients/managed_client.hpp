// A client that a client command applies to: an attached or a control
// client, by id.
//
// Plain value.
#pragma once

#include <cstdint>

namespace zenk::server::control {

struct ManagedClient {
    enum class Kind : std::uint8_t { Attached, Control };
    Kind kind = Kind::Attached;
    std::uint32_t id = 0;
    friend bool operator==(const ManagedClient&, const ManagedClient&) = default;
};

}  // namespace zenk::server::control

// A client that a client command applies to: an attached or a control
// client, by id, and the one a command without a target applies to.
//
// ManagedClient is a plain value; resolve_managed_client takes the attach
// and control registries' locks one after the other.
#pragma once

#include <cstdint>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/error.hpp"

namespace zenk::server {
class ServerContext;
}  // namespace zenk::server

namespace zenk::server::control {

struct ManagedClient {
    enum class Kind : std::uint8_t { Attached, Control };
    Kind kind = Kind::Attached;
    std::uint32_t id = 0;
    friend bool operator==(const ManagedClient&, const ManagedClient&) = default;
};

// The requester itself when it is an attached or control client; else the
// one client there is. "{command} requires an attached client" without one,
// "{command} requires an unambiguous attached client" with several.
boost::asio::awaitable<proto::Result<ManagedClient>> resolve_managed_client(const ServerContext& handler,
                                                                            std::string_view command,
                                                                            std::uint32_t requester);

}  // namespace zenk::server::control

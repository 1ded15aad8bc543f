// Who this process runs as.
//
// Stateless; safe from any thread.
#pragma once

#include <cstdint>

namespace zenk::os {

namespace identity {

// getuid(): the real user id, which names the socket directory and owns
// every file the server trusts.
std::uint32_t real_user_id();

}  // namespace identity

struct Identity {
    std::uint32_t real_user_id = 0;
    friend bool operator==(const Identity&, const Identity&) = default;
};

struct IdentityResolver {
    // The current user's identity.
    static Identity current() { return Identity{identity::real_user_id()}; }
};

}  // namespace zenk::os

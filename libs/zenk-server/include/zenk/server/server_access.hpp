// Who may use the server: the access mode of a peer user.
//
// Minimal form: the owner (the server's real user) and root are read-write,
// every other user is denied. The access list with read-only users and the
// `server-access` command extend it.
//
// Thread-safety: external synchronization (the request handler keeps it
// behind a blocking lock).
#pragma once

#include <cstdint>

namespace zenk::server {

enum class AccessMode { ReadWrite, ReadOnly, Denied };

class ServerAccessStore {
public:
    explicit ServerAccessStore(std::uint32_t owner_uid) : owner_uid_(owner_uid) {}

    std::uint32_t owner_uid() const { return owner_uid_; }
    AccessMode mode_for(std::uint32_t uid) const {
        return uid == owner_uid_ || uid == 0 ? AccessMode::ReadWrite : AccessMode::Denied;
    }

private:
    std::uint32_t owner_uid_;
};

}  // namespace zenk::server

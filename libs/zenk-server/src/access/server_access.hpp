// Who may use the server: the per-user access list, the password-file
// look-ups that name users, and the checks of the `server-access` command.
//
// Root and the owner (the server's real user) are listed read-write from the
// start and cannot be changed; every other user is denied unless listed.
//
// Thread-safety: ServerAccessStore needs external synchronization (the
// request handler keeps it behind a blocking lock); the free functions read
// the password file and are safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zenk/proto/error.hpp"

namespace zenk::proto {
struct ServerAccessRequest;
}

namespace zenk::server {

enum class AccessMode : std::uint8_t { ReadOnly = 0, ReadWrite = 1, Denied = 2 };

class ServerAccessStore {
public:
    // Root and the process's real user get read-write entries; `owner_uid`
    // is the owner the request handler was built for.
    explicit ServerAccessStore(std::uint32_t owner_uid);
    // The same with an explicit owner identity (for tests that stand in for
    // another user).
    ServerAccessStore(std::uint32_t owner_uid, std::uint32_t owner_identity);

    std::uint32_t owner_uid() const { return owner_uid_; }
    std::uint32_t owner_identity() const { return owner_identity_; }
    AccessMode mode_for(std::uint32_t uid) const;
    bool contains(std::uint32_t uid) const { return entries_.contains(uid); }

    // Refuses root and the owner identity: "root and the server owner
    // cannot be modified".
    std::expected<void, proto::ZenkError> set_mode(std::uint32_t uid, AccessMode mode);
    std::expected<void, proto::ZenkError> remove(std::uint32_t uid);

    // "{name} (R|W)\n" per entry in ascending user id, root left out.
    std::string render_list() const;

private:
    std::uint32_t owner_identity_;
    std::map<std::uint32_t, AccessMode> entries_;
    std::uint32_t owner_uid_;
};

struct PasswdEntry {
    std::string name;
    std::uint32_t uid = 0;
};

// The entries of /etc/passwd in file order; malformed lines are skipped and
// an unreadable file gives none.
std::vector<PasswdEntry> passwd_entries();
// The same parsing of a file's text.
std::vector<PasswdEntry> parse_passwd(std::string_view text);

// A user by name, else by numeric id (only ids the file lists); otherwise
// "unknown user: {}".
std::expected<std::pair<std::string, std::uint32_t>, proto::ZenkError> resolve_user(
    std::string_view text, const std::vector<PasswdEntry>& entries);
std::expected<std::pair<std::string, std::uint32_t>, proto::ZenkError> resolve_user(std::string_view text);

// The user's name, or the id in decimal when no entry has it.
std::string user_name_for_uid(std::uint32_t uid, const std::vector<PasswdEntry>& entries);
std::string user_name_for_uid(std::uint32_t uid);

// The flag combinations server-access refuses, in the order they are checked.
std::expected<void, proto::ZenkError> validate_server_access_request(const proto::ServerAccessRequest& request);

}  // namespace zenk::server

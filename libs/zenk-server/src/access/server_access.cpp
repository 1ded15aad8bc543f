/*
 * Keeps a map from user id to access mode and translates between ids and names through
 * /etc/passwd. A look-up that finds no entry gives Denied, while the ids written by the
 * constructor are refused by both set_mode and remove. The name helpers come in two forms: one
 * works on entries already parsed, so a single read can serve many look-ups, and the other reads
 * the file on every call. The server-access check looks at flag combinations alone and touches
 * neither the map nor the file.
 */
#include "access/server_access.hpp"

#include <fstream>
#include <sstream>

#include "zenk/os/identity.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/text/number.hpp"

namespace zenk::server {

ServerAccessStore::ServerAccessStore(std::uint32_t owner_uid)
    : ServerAccessStore(owner_uid, os::identity::real_user_id()) {}

ServerAccessStore::ServerAccessStore(std::uint32_t owner_uid, std::uint32_t owner_identity)
    : owner_identity_(owner_identity), owner_uid_(owner_uid) {
    // The three ids may coincide, and the map then holds fewer entries: with owner and identity
    // both 1000 it starts with two, 0 and 1000.
    entries_[0] = AccessMode::ReadWrite;
    entries_[owner_identity_] = AccessMode::ReadWrite;
    // The handler's owner is always allowed, even where it differs from the
    // process's real user (a server started by root for another user).
    entries_[owner_uid_] = AccessMode::ReadWrite;
}

AccessMode ServerAccessStore::mode_for(std::uint32_t uid) const {
    auto it = entries_.find(uid);
    return it == entries_.end() ? AccessMode::Denied : it->second;
}

std::expected<void, proto::ZenkError> ServerAccessStore::set_mode(std::uint32_t uid, AccessMode mode) {
    // These are the same three ids the constructor lists, so their read-write entries last as long
    // as the store. Keep this test, the one in remove and the constructor in step.
    if (uid == 0 || uid == owner_identity_ || uid == owner_uid_) {
        return std::unexpected(proto::ZenkError::server("root and the server owner cannot be modified"));
    }
    entries_[uid] = mode;
    return {};
}

std::expected<void, proto::ZenkError> ServerAccessStore::remove(std::uint32_t uid) {
    if (uid == 0 || uid == owner_identity_ || uid == owner_uid_) {
        return std::unexpected(proto::ZenkError::server("root and the server owner cannot be modified"));
    }
    // Removing an id that is not listed also succeeds; either way mode_for gives Denied
    // afterwards.
    entries_.erase(uid);
    return {};
}

std::string ServerAccessStore::render_list() const {
    // Read once for the whole list, since the one-argument user_name_for_uid would read the file
    // again for every row.
    const auto users = passwd_entries();
    std::string out;
    for (const auto& [uid, mode] : entries_) {
        if (uid == 0) {
            continue;
        }
        out += user_name_for_uid(uid, users);
        out += mode == AccessMode::ReadOnly ? " (R)\n" : " (W)\n";
    }
    return out;
}

std::vector<PasswdEntry> parse_passwd(std::string_view text) {
    std::vector<PasswdEntry> entries;
    while (!text.empty()) {
        auto newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        // The line is consumed before it is parsed, so every continue below still makes progress.
        // A last line without a newline empties the text and ends the loop.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);

        auto first = line.find(':');
        if (first == std::string_view::npos) continue;
        auto second = line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        auto third = line.find(':', second + 1);
        // In "dev:x:1000:1000" the colons sit at 3, 5 and 10, so the id is the 10 - 5 - 1 = 4
        // characters from position 6. Without a third colon the rest of the line is taken.
        auto uid = text::parse_int<std::uint32_t>(
            line.substr(second + 1, third == std::string_view::npos ? std::string_view::npos : third - second - 1));
        if (!uid) continue;
        entries.push_back(PasswdEntry{std::string(line.substr(0, first)), *uid});
    }
    return entries;
}

std::vector<PasswdEntry> passwd_entries() {
    std::ifstream file("/etc/passwd", std::ios::binary);
    if (!file) {
        return {};
    }
    std::ostringstream text;
    text << file.rdbuf();
    return parse_passwd(text.str());
}

std::expected<std::pair<std::string, std::uint32_t>, proto::ZenkError> resolve_user(
    std::string_view text, const std::vector<PasswdEntry>& entries) {
    // All names are tried before the text is read as a number, so a user named "1000" wins over
    // the user whose id is 1000.
    for (const auto& entry : entries) {
        if (entry.name == text) {
            return std::pair{entry.name, entry.uid};
        }
    }
    if (auto uid = text::parse_int<std::uint32_t>(text)) {
        for (const auto& entry : entries) {
            if (entry.uid == *uid) {
                return std::pair{entry.name, entry.uid};
            }
        }
    }
    return std::unexpected(proto::ZenkError::server("unknown user: " + std::string(text)));
}

std::expected<std::pair<std::string, std::uint32_t>, proto::ZenkError> resolve_user(std::string_view text) {
    return resolve_user(text, passwd_entries());
}

std::string user_name_for_uid(std::uint32_t uid, const std::vector<PasswdEntry>& entries) {
    for (const auto& entry : entries) {
        if (entry.uid == uid) {
            return entry.name;
        }
    }
    return std::to_string(uid);
}

std::string user_name_for_uid(std::uint32_t uid) { return user_name_for_uid(uid, passwd_entries()); }

std::expected<void, proto::ZenkError> validate_server_access_request(const proto::ServerAccessRequest& request) {
    if (request.add && request.deny) {
        return std::unexpected(proto::ZenkError::server("-a and -d cannot be used together"));
    }
    if (request.read_only && request.write) {
        return std::unexpected(proto::ZenkError::server("-r and -w cannot be used together"));
    }
    if (request.list && request.user) {
        return std::unexpected(proto::ZenkError::server("server-access -l does not accept a user argument"));
    }
    // The check before this one has ruled out list together with a user, so a request that passes
    // both has exactly one of them.
    if (!request.list && !request.user) {
        return std::unexpected(proto::ZenkError::server("missing user argument"));
    }
    return {};
}

}  // namespace zenk::server

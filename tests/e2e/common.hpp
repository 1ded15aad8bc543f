// Small helpers shared by the server end-to-end tests.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>

#include <string>

#include "harness/zenk_test.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::e2e {

// Asks for wire version 1 alone, as both the lowest and the highest accepted. The default empty
// list requires no capability, so a test passes a name only to see it refused.
inline proto::Request handshake_request(std::vector<std::string> required = {}) {
    return proto::Request::from(proto::HandshakeRequest{1, 1, std::move(required)});
}

inline proto::Request kill_server_request() {
    return proto::Request::make<proto::RequestKind::KillServer>(proto::NoPayload{});
}

// The permission bits of a path (links not followed), or -1 when absent.
inline int mode_of(const std::string& path) {
    struct stat st {};
    // The mask drops the file type and keeps the set-id and sticky bits: a socket's 0140700
    // becomes 0700.
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// A dangling symlink counts as existing, since the link itself is looked at.
inline bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

inline bool is_socket(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// False for an empty status and for a process ended by a signal; WEXITSTATUS means something only
// once WIFEXITED holds.
inline bool exited_with(const std::optional<int>& status, int code) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

// The server answers a handshake on a new connection.
inline ::testing::AssertionResult answers_handshake(const std::string& socket) {
    auto client = RawClient::connect(socket);
    if (!client) return ::testing::AssertionFailure() << client.error();
    auto response = client->request(handshake_request());
    if (!response) return ::testing::AssertionFailure() << response.error();
    // An Error response also arrives as a value, so the kind has to be checked too.
    if (response->kind() != proto::ResponseKind::Handshake) {
        return ::testing::AssertionFailure() << "answered " << response->kind();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace zenk::e2e

// Builds server-access requests for the tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zenk/proto/request_payload.hpp"

namespace zenk::server::testing {

// A server-access request from its command-line letters (a, d, l, r, w).
inline proto::ServerAccessRequest access_request(std::string_view letters, std::optional<std::string> user = {}) {
    proto::ServerAccessRequest request;
    request.add = letters.find('a') != std::string_view::npos;
    request.deny = letters.find('d') != std::string_view::npos;
    request.list = letters.find('l') != std::string_view::npos;
    request.read_only = letters.find('r') != std::string_view::npos;
    request.write = letters.find('w') != std::string_view::npos;
    request.user = std::move(user);
    return request;
}

}  // namespace zenk::server::testing

// Requests and answers the transport and capability tests exchange with the
// fake daemon.
#pragma once

#include <string>
#include <vector>

#include "zenk/proto/request.hpp"
#include "zenk/proto/response.hpp"

namespace zenk::sdk::testing {

proto::Request has_session_request(std::string_view name);
proto::Request list_sessions_request();
proto::Request pane_snapshot_request();
proto::Request pane_output_cursor_request();
// A has-session request whose frame exceeds the 1 MiB limit.
proto::Request oversize_request();

proto::Response has_session_answer(bool exists);
proto::Response list_sessions_answer();
proto::Response pane_output_lag_answer();
proto::Response error_answer(proto::ZenkError error);
proto::Response handshake_answer(std::uint32_t wire_version, std::vector<std::string> capabilities);

// Whether `request` is the library's handshake: wire versions 1 to 1,
// requiring exactly "protocol.capabilities".
bool is_sdk_handshake(const proto::Request& request);

}  // namespace zenk::sdk::testing

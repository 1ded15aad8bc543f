/*
 * Builds the sample requests and responses that transport tests exchange, and recognises the
 * handshake the SDK sends. Each builder returns a complete message, so a test can pass it on
 * without filling in the payload types itself.
 */
#include "transport_samples.hpp"

#include "zenk/proto/capabilities.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::sdk::testing {

proto::Request has_session_request(std::string_view name) {
    // The result of make is dereferenced unchecked, so `name` must be one that SessionName
    // accepts.
    return proto::Request::make<proto::RequestKind::HasSession>(*proto::SessionName::make(name));
}

proto::Request list_sessions_request() { return proto::Request::from(proto::ListSessionsRequest{}); }

proto::Request pane_snapshot_request() {
    return proto::Request::make<proto::RequestKind::PaneSnapshot>(
        proto::PaneTarget{*proto::SessionName::make("w"), 0, 0});
}

proto::Request pane_output_cursor_request() { return proto::Request::from(proto::PaneOutputCursorRequest{}); }

// The name alone is 16 bytes longer than the largest payload, so the request cannot fit into a
// frame.
proto::Request oversize_request() { return has_session_request(std::string(proto::codec::kMaxFramePayload + 16, 'a')); }

proto::Response has_session_answer(bool exists) { return proto::Response::from(proto::HasSessionResponse{exists}); }

proto::Response list_sessions_answer() { return proto::Response::make<proto::ResponseKind::ListSessions>({}); }

proto::Response pane_output_lag_answer() { return proto::Response::from(proto::PaneOutputLagResponse{}); }

proto::Response error_answer(proto::ZenkError error) {
    return proto::Response::from(proto::ErrorResponse{std::move(error)});
}

// Version and capabilities are the caller's choice, so a script can also pose as a daemon that
// does not match the client.
proto::Response handshake_answer(std::uint32_t wire_version, std::vector<std::string> capabilities) {
    return proto::Response::from(proto::HandshakeResponse{wire_version, std::move(capabilities)});
}

bool is_sdk_handshake(const proto::Request& request) {
    const auto* handshake = request.get_if<proto::RequestKind::Handshake>();
    // Both bounds must be 1 and the list must hold exactly this one capability; an additional
    // entry makes the result false.
    return handshake != nullptr && handshake->minimum_wire_version == 1 && handshake->maximum_wire_version == 1 &&
           handshake->required_capabilities == std::vector<std::string>{"protocol.capabilities"};
}

}  // namespace zenk::sdk::testing

#include "zenk/server/dispatch.hpp"

#include <string>

#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "zenk/server/request_handler.hpp"

namespace zenk::server {

namespace {

proto::Response error_response(proto::ZenkError error) {
    return proto::Response::from(proto::ErrorResponse{std::move(error)});
}

}  // namespace

boost::asio::awaitable<HandleOutcome> dispatch_request(RequestHandler handler, proto::Request request,
                                                       std::uint32_t /*client_id*/, std::uint64_t /*connection_id*/) {
    if (const auto* handshake = request.get_if<proto::RequestKind::Handshake>()) {
        if (auto valid = handshake->validate_against(proto::supported_capabilities()); !valid) {
            co_return HandleOutcome{error_response(std::move(valid).error())};
        }
        co_return HandleOutcome{proto::Response::from(proto::HandshakeResponse::current())};
    }
    if (auto held = co_await handler.take_startup_config_error()) {
        co_return HandleOutcome{error_response(std::move(*held))};
    }
    switch (request.kind()) {
        case proto::RequestKind::KillServer:
            co_return HandleOutcome{co_await handler.handle_kill_server()};
        case proto::RequestKind::ServerAccess:
            co_return HandleOutcome{
                co_await handler.handle_server_access(std::move(*request.get_if<proto::RequestKind::ServerAccess>()))};
        default:
            co_return HandleOutcome{error_response(proto::ZenkError::server(
                "'" + std::string(request.command_name()) + "' is not supported by this server yet"))};
    }
}

}  // namespace zenk::server

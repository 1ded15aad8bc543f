#include "zenk/server/dispatch.hpp"

#include <string>
#include <type_traits>
#include <utility>

#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "zenk/server/request_handler.hpp"

namespace zenk::server {

namespace {

using proto::RequestKind;

proto::Response error_response(proto::ZenkError error) {
    return proto::Response::from(proto::ErrorResponse{std::move(error)});
}

// What a route is given: the request (its payload may be moved out) and who
// sent it.
struct RouteContext {
    const RequestHandler& handler;
    proto::Request& request;
    std::uint32_t client_id;
    std::uint64_t connection_id;

    template <RequestKind K>
    proto::RequestPayload<K> take() {
        return std::move(*request.get_if<K>());
    }
};

template <RequestKind K>
using Route = std::integral_constant<RequestKind, K>;

// One overload per request kind whose handler exists (the answer is awaited
// into a local first: GCC 12 destroys a temporary awaited inside braces
// twice);  a kind without one is
// answered with a server error until its handler is built.
boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::KillServer>, RouteContext& context) {
    auto response = co_await context.handler.handle_kill_server();
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::ServerAccess>, RouteContext& context) {
    auto response = co_await context.handler.handle_server_access(context.take<RequestKind::ServerAccess>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::ResolveTarget>, RouteContext& context) {
    auto response = co_await context.handler.handle_resolve_target(context.take<RequestKind::ResolveTarget>());
    co_return HandleOutcome{std::move(response)};
}

template <RequestKind K>
concept Routed = requires(RouteContext& context) { route(Route<K>{}, context); };

boost::asio::awaitable<HandleOutcome> not_built_yet(RouteContext& context) {
    co_return HandleOutcome{error_response(proto::ZenkError::server(
        "'" + std::string(context.request.command_name()) + "' is not supported by this server yet"))};
}

// Not a coroutine itself: only the routes and `not_built_yet` are.
template <RequestKind K>
boost::asio::awaitable<HandleOutcome> route_kind(RouteContext& context) {
    if constexpr (Routed<K>) {
        return route(Route<K>{}, context);
    } else {
        return not_built_yet(context);
    }
}

// Generated from the request list, so that every kind has its case.
boost::asio::awaitable<HandleOutcome> route_request(RouteContext context) {
    switch (context.request.kind()) {
#define ZENK_REQUEST(tag, Variant, text, Payload) \
    case RequestKind::Variant:                    \
        co_return co_await route_kind<RequestKind::Variant>(context);
#include "zenk/proto/request_list.def"
    }
    // No decoder yields a kind outside the list; answering keeps the
    // connection alive even so.
    co_return co_await not_built_yet(context);
}

}  // namespace

boost::asio::awaitable<HandleOutcome> dispatch_request(RequestHandler handler, proto::Request request,
                                                       std::uint32_t client_id, std::uint64_t connection_id) {
    if (const auto* handshake = request.get_if<RequestKind::Handshake>()) {
        if (auto valid = handshake->validate_against(proto::supported_capabilities()); !valid) {
            co_return HandleOutcome{error_response(std::move(valid).error())};
        }
        co_return HandleOutcome{proto::Response::from(proto::HandshakeResponse::current())};
    }
    if (auto held = co_await handler.take_startup_config_error()) {
        co_return HandleOutcome{error_response(std::move(*held))};
    }
    co_return co_await route_request(RouteContext{handler, request, client_id, connection_id});
}

}  // namespace zenk::server

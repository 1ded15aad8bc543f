/*
 * Takes one decoded request to the code that answers it. dispatch_request deals with the
 * handshake, a held start-up configuration error and control mode itself, in that order, and
 * passes the rest to route_request, whose generated switch turns the run-time kind into a template
 * argument. Overload resolution on the Route tag then picks the coroutine that calls the handler,
 * or not_built_yet when there is no overload. dispatch_captured wraps dispatch_request, while
 * dispatch_to_handler goes straight to route_request. The outer coroutine's frame owns handler and
 * request; routes reach them by reference.
 */
#include "zenk/server/dispatch.hpp"

#include <string>
#include <type_traits>
#include <utility>

#include <unistd.h>

#include <unordered_map>

#include "zenk/os/process.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "zenk/server/control/pane_output_subscriptions.hpp"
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
    // This and `request` refer to parameters of the dispatching coroutine, which awaits the route
    // to its end; a route must not keep them for work that goes on after it has answered.
    const RequestHandler& handler;
    proto::Request& request;
    // control_mode reads the same value as a process id when it looks up the client's environment.
    std::uint32_t client_id;
    std::uint64_t connection_id;
    HookRuntime hooks;

    // K must be the kind the request holds, since the pointer from get_if is not checked; the
    // switch in route_request sees to that. Call it once per request: the payload is moved out and
    // what stays behind is a moved-from value.
    template <RequestKind K>
    proto::RequestPayload<K> take() {
        return std::move(*request.get_if<K>());
    }
};

// Makes a type of each kind, so that ordinary overload resolution can choose the route at compile
// time.
template <RequestKind K>
using Route = std::integral_constant<RequestKind, K>;

// One overload per request kind whose handler exists (the answer is awaited
// into a local first: GCC 12 destroys a temporary awaited inside braces
// twice);  a kind without one is
// answered with a server error until its handler is built.
boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::KillServer>, RouteContext& context) {
    // The only route that takes no payload: the kind alone says what is asked.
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

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::NewSession>, RouteContext& context) {
    // Both new-session routes pass on the client id as well, which the other routes do not.
    auto response = co_await context.handler.handle_new_session(context.take<RequestKind::NewSession>(), context.client_id);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::NewSessionExt>, RouteContext& context) {
    auto response =
        co_await context.handler.handle_new_session_ext(context.take<RequestKind::NewSessionExt>(), context.client_id);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::HasSession>, RouteContext& context) {
    auto response = co_await context.handler.handle_has_session(context.take<RequestKind::HasSession>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::KillSession>, RouteContext& context) {
    auto response = co_await context.handler.handle_kill_session(context.take<RequestKind::KillSession>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::ListSessions>, RouteContext& context) {
    auto response = co_await context.handler.handle_list_sessions(context.take<RequestKind::ListSessions>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::RenameSession>, RouteContext& context) {
    auto response = co_await context.handler.handle_rename_session(context.take<RequestKind::RenameSession>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::PaneSnapshot>, RouteContext& context) {
    auto response = co_await context.handler.handle_pane_snapshot(context.take<RequestKind::PaneSnapshot>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::CancelSdkWait>, RouteContext& context) {
    // The connection id goes along with the payload here and in the pane output routes below; the
    // lease routes in between do without it.
    auto response = co_await context.handler.handle_cancel_sdk_wait(context.take<RequestKind::CancelSdkWait>(),
                                                                    context.connection_id);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::CreateSessionLease>, RouteContext& context) {
    auto response =
        co_await context.handler.handle_create_session_lease(context.take<RequestKind::CreateSessionLease>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::RenewSessionLease>, RouteContext& context) {
    auto response =
        co_await context.handler.handle_renew_session_lease(context.take<RequestKind::RenewSessionLease>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::ReleaseSessionLease>, RouteContext& context) {
    auto response =
        co_await context.handler.handle_release_session_lease(context.take<RequestKind::ReleaseSessionLease>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::SubscribePaneOutput>, RouteContext& context) {
    // The four pane output routes call free functions in `control` and hand them the handler,
    // instead of calling a member of it.
    auto response = co_await control::handle_subscribe_pane_output(
        context.handler, context.take<RequestKind::SubscribePaneOutput>(), context.connection_id);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::SubscribePaneOutputRef>, RouteContext& context) {
    auto response = co_await control::handle_subscribe_pane_output_ref(
        context.handler, context.take<RequestKind::SubscribePaneOutputRef>(), context.connection_id);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::PaneOutputCursor>, RouteContext& context) {
    auto response = co_await control::handle_pane_output_cursor(
        context.handler, context.take<RequestKind::PaneOutputCursor>(), context.connection_id);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::UnsubscribePaneOutput>, RouteContext& context) {
    auto response = co_await control::handle_unsubscribe_pane_output(
        context.handler, context.take<RequestKind::UnsubscribePaneOutput>(), context.connection_id);
    co_return HandleOutcome{std::move(response)};
}

// True when an overload of `route` accepts the tag for K. The call is only checked, not made, so
// adding an overload is enough to take a kind off the not_built_yet path.
template <RequestKind K>
concept Routed = requires(RouteContext& context) { route(Route<K>{}, context); };

// Reads only the command name and leaves the payload alone. The client gets an ordinary error
// response, so an unsupported command is an answer and not a failure of the dispatch.
boost::asio::awaitable<HandleOutcome> not_built_yet(RouteContext& context) {
    co_return HandleOutcome{error_response(proto::ZenkError::server(
        "'" + std::string(context.request.command_name()) + "' is not supported by this server yet"))};
}

// Not a coroutine itself: only the routes and `not_built_yet` are.
template <RequestKind K>
boost::asio::awaitable<HandleOutcome> route_kind(RouteContext& context) {
    // Has to be `if constexpr`: for a kind without an overload the call to `route` would not
    // compile, and this way that branch is discarded.
    if constexpr (Routed<K>) {
        return route(Route<K>{}, context);
    } else {
        return not_built_yet(context);
    }
}

// Generated from the request list, so that every kind has its case.
boost::asio::awaitable<HandleOutcome> route_request(RouteContext context) {
    // `context` is a by-value parameter, so it lives in this coroutine's frame until the awaited
    // route is done; the routes hold only a reference to it.
    switch (context.request.kind()) {
// Each entry of the list expands to one case. Only Variant is used; the other macro parameters are
// there because the entries supply them.
#define ZENK_REQUEST(tag, Variant, text, Payload) \
    case RequestKind::Variant:                    \
        co_return co_await route_kind<RequestKind::Variant>(context);
#include "zenk/proto/request_list.def"
    }
    // No decoder yields a kind outside the list; answering keeps the
    // connection alive even so.
    co_return co_await not_built_yet(context);
}

// The environment of the client process, or of the server itself when the
// request comes from the server's own command queue.
std::optional<std::unordered_map<std::string, std::string>> client_environment_snapshot(std::uint32_t pid) {
    auto environment = static_cast<pid_t>(pid) == ::getpid() ? os::process::environment(::getpid())
                                                             : os::process::environment(static_cast<pid_t>(pid));
    // Absence is passed on as nullopt, not as an empty map, so the caller can tell an unreadable
    // environment from one without variables.
    if (!environment) return std::nullopt;
    return std::unordered_map<std::string, std::string>(environment->begin(), environment->end());
}

// Answered here: nothing in it can fail; a client whose environment cannot
// be read gets a terminal from its request alone.
HandleOutcome control_mode(proto::ControlModeRequest request, std::uint32_t client_id) {
    auto environment = client_environment_snapshot(client_id);
    // A null pointer stands for an unreadable environment. The terminal named in the request is
    // applied after the environment in either case.
    auto terminal = render::OuterTerminalContext::from_environment(environment ? &*environment : nullptr)
                        .with_client_terminal(request.client_terminal);
    proto::ControlModeResponse response;
    // The requested mode goes back to the client in the response and also into the ControlUpgrade,
    // so both sides work from the same value.
    response.mode = request.mode;
    return HandleOutcome{proto::Response::from(std::move(response)), std::nullopt,
                         ControlUpgrade{std::move(terminal), request.mode}};
}

}  // namespace

// Skips the steps dispatch_request does before routing: a held configuration error is not taken
// here, and a Handshake or ControlMode request, having no route, is answered as unsupported.
boost::asio::awaitable<HandleOutcome> dispatch_to_handler(RequestHandler handler, proto::Request request,
                                                          std::uint32_t client_id, std::uint64_t connection_id,
                                                          HookRuntime hooks) {
    co_return co_await route_request(RouteContext{handler, request, client_id, connection_id, hooks});
}

// Note the parameter order: the ids come before the request, unlike in the other two entry points.
boost::asio::awaitable<CapturedDispatch> dispatch_captured(RequestHandler handler, std::uint32_t client_id,
                                                           std::uint64_t connection_id, proto::Request request,
                                                           HookRuntime hooks) {
    // Must outlive the dispatch, as the hook runtime made by capturing() is given this vector. It
    // is moved into the result only after the await has finished.
    std::vector<PendingInlineHook> captured;
    auto outcome = co_await dispatch_request(std::move(handler), std::move(request), client_id, connection_id,
                                             hooks.capturing(captured));
    co_return CapturedDispatch{std::move(outcome), std::move(captured)};
}

boost::asio::awaitable<HandleOutcome> dispatch_request(RequestHandler handler, proto::Request request,
                                                       std::uint32_t client_id, std::uint64_t connection_id,
                                                       HookRuntime hooks) {
    // Answered before the start-up error is asked for, so a handshake neither receives that error
    // nor uses it up.
    if (const auto* handshake = request.get_if<RequestKind::Handshake>()) {
        if (auto valid = handshake->validate_against(proto::supported_capabilities()); !valid) {
            co_return HandleOutcome{error_response(std::move(valid).error())};
        }
        co_return HandleOutcome{proto::Response::from(proto::HandshakeResponse::current())};
    }
    // The held error becomes the answer to whichever request gets here, and that request is not
    // carried out. Control mode comes after this check and can be answered with the error too.
    if (auto held = co_await handler.take_startup_config_error()) {
        co_return HandleOutcome{error_response(std::move(*held))};
    }
    if (auto* control = request.get_if<RequestKind::ControlMode>()) {
        co_return control_mode(std::move(*control), client_id);
    }
    co_return co_await route_request(RouteContext{handler, request, client_id, connection_id, hooks});
}

}  // namespace zenk::server

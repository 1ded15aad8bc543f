/*
 * Carries out each request through one of several entry points that end in the same route table.
 * The full dispatch answers handshakes and control-mode requests itself and reports a held
 * start-up error before anything else is routed. The other entries vary that path: one goes
 * straight to the handler, one collects the inline hooks queued on the way, and one tries to avoid
 * waiting and may decline. Handlers receive the server and the origin by reference, so whoever
 * awaits a routed request must keep both alive until it ends.
 */
#include "handling/dispatch.hpp"

#include <string>
#include <utility>

#include <unistd.h>

#include <unordered_map>

#include "zenk/os/process.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "handling/commands.hpp"
#include "context/server_context.hpp"
#include "handling/error_response.hpp"

namespace zenk::server {

namespace {

using proto::RequestKind;

// Wraps a finished outcome in an awaitable, so that a plain function can return it where a
// handler's awaitable is expected. The outcome is taken by value and therefore lives in the
// coroutine frame until it is awaited.
boost::asio::awaitable<HandleOutcome> answered(HandleOutcome outcome) { co_return std::move(outcome); }

boost::asio::awaitable<HandleOutcome> not_built_yet(std::string command) {
    co_return HandleOutcome{
        error_response(proto::ZenkError::server("'" + command + "' is not supported by this server yet"))};
}

// Not a coroutine itself: the command's frame takes the payload at the call,
// and the caller keeps `server` and `origin` alive while it awaits.
boost::asio::awaitable<HandleOutcome> route_request(const ServerContext& server, proto::Request& request,
                                                    const RequestOrigin& origin) {
    // Each entry of routes.def becomes one case that moves the payload out of the request, so the
    // request must not be routed a second time.
    switch (request.kind()) {
#define ZENK_ROUTE(Kind, function, ...) \
    case RequestKind::Kind:             \
        return commands::function(server, std::move(*request.get_if<RequestKind::Kind>()), origin);
#include "requests/routes.def"
        // A kind without a route leaves the switch and gets the "not supported" answer below.
        default: break;
    }
    // The name is copied into a string owned by the new frame, which runs only once it is awaited.
    return not_built_yet(std::string(request.command_name()));
}

// The environment of the client process, or of the server itself when the
// request comes from the server's own command queue.
std::optional<std::unordered_map<std::string, std::string>> control_client_environment(std::uint32_t pid) {
    auto environment = static_cast<pid_t>(pid) == ::getpid() ? os::process::environment(::getpid())
                                                             : os::process::environment(static_cast<pid_t>(pid));
    if (!environment) return std::nullopt;
    return std::unordered_map<std::string, std::string>(environment->begin(), environment->end());
}

// Answered here: nothing in it can fail; a client whose environment cannot
// be read gets a terminal from its request alone.
HandleOutcome control_mode(proto::ControlModeRequest request, std::uint32_t client_id) {
    // The client id serves as the process id whose environment is read.
    auto environment = control_client_environment(client_id);
    // The pointer is null when the environment could not be read. What the request says about the
    // terminal is applied after the environment in either case.
    auto terminal = render::OuterTerminalContext::from_environment(environment ? &*environment : nullptr)
                        .with_client_terminal(request.client_terminal);
    proto::ControlModeResponse response;
    response.mode = request.mode;
    // The empty second member means no attach; only the control upgrade tells the connection what
    // to turn into.
    return HandleOutcome{proto::Response::from(std::move(response)), std::nullopt,
                         ControlUpgrade{std::move(terminal), request.mode}};
}

}  // namespace

boost::asio::awaitable<HandleOutcome> dispatch_to_handler(ServerContext handler, proto::Request request,
                                                          std::uint32_t client_id, std::uint64_t connection_id,
                                                          HookRuntime hooks,
                                                          std::optional<std::uint32_t> read_only_user) {
    // The origin and the by-value parameters live in this frame, which stays suspended while the
    // handler runs, so the references handed on remain valid. No departure is given on this path.
    const RequestOrigin origin{client_id, connection_id, hooks, read_only_user};
    co_return co_await route_request(handler, request, origin);
}

boost::asio::awaitable<CapturedDispatch> dispatch_captured(ServerContext handler, std::uint32_t client_id,
                                                           std::uint64_t connection_id, proto::Request request,
                                                           HookRuntime hooks,
                                                           std::optional<std::uint32_t> read_only_user,
                                                           const ClientDeparture* departure) {
    // The list must outlive the nested dispatch, because the capturing runtime made from it is
    // used by the handlers. It is moved out only after that dispatch has finished.
    std::vector<PendingInlineHook> captured;
    auto outcome = co_await dispatch_request(std::move(handler), std::move(request), client_id, connection_id,
                                             hooks.capturing(captured), read_only_user, departure);
    co_return CapturedDispatch{std::move(outcome), std::move(captured)};
}

boost::asio::awaitable<HandleOutcome> dispatch_request(ServerContext handler, proto::Request request,
                                                       std::uint32_t client_id, std::uint64_t connection_id,
                                                       HookRuntime hooks, std::optional<std::uint32_t> read_only_user,
                                                       const ClientDeparture* departure) {
    // Handled before the start-up error is taken, so a handshake, valid or refused, never uses up
    // that error.
    if (const auto* handshake = request.get_if<RequestKind::Handshake>()) {
        if (auto valid = handshake->validate_against(proto::supported_capabilities()); !valid) {
            co_return HandleOutcome{error_response(std::move(valid).error())};
        }
        co_return HandleOutcome{proto::Response::from(proto::HandshakeResponse::current())};
    }
    // Taking the error removes it from the context, so the request that meets it is answered with
    // it and is not carried out.
    if (auto held = co_await handler.take_startup_config_error()) {
        co_return HandleOutcome{error_response(std::move(*held))};
    }
    if (auto* control = request.get_if<RequestKind::ControlMode>()) {
        co_return control_mode(std::move(*control), client_id);
    }
    const RequestOrigin origin{client_id, connection_id, hooks, read_only_user, departure};
    co_return co_await route_request(handler, request, origin);
}

// Returns nothing when the request needs the full dispatch. The request is still intact then,
// since its payload is moved only in route_request, and the caller can pass it on to
// dispatch_request.
std::optional<boost::asio::awaitable<HandleOutcome>> dispatch_request_if_free(const ServerContext& server,
                                                                              proto::Request& request,
                                                                              const RequestOrigin& origin) {
    if (request.kind() == RequestKind::Handshake || request.kind() == RequestKind::ControlMode) return std::nullopt;
    // Two levels of optional: an empty outer one means the error could not be taken right now, an
    // empty inner one means that none is held.
    std::optional<std::optional<proto::ZenkError>> held = server.take_startup_config_error_if_free();
    if (!held) return std::nullopt;
    if (*held) {
        HandleOutcome outcome{error_response(std::move(**held))};
        return answered(std::move(outcome));
    }
    return route_request(server, request, origin);
}

}  // namespace zenk::server

// The central request dispatch: every request that reaches the server is
// carried out here. Declared below every folder that runs a request (the
// queue, key bindings, the modes, the client library's leases); defined in
// commands/dispatch.cpp, the one place that names every command.
//
// The capability handshake is answered here; every other request first takes
// the held start-up configuration errors (answered instead of the request,
// once); the control-mode request is answered here too (with the control
// upgrade); every other request goes to its command, the one
// requests/routes.def lists for its kind (commands.hpp). The handshake and
// the control-mode request sent straight to dispatch_to_handler are answered
// with the server error "'{}' is not supported by this server yet" (the
// command name).
//
// Thread-safety: runs on the server's runtime; the handler is shared.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/request.hpp"
#include "zenk/proto/response.hpp"
#include "handling/handle_outcome.hpp"
#include "hooks/hook_runtime.hpp"
#include "context/server_context.hpp"

namespace zenk::server {

// A dispatch's outcome with the inline hooks its handlers queued, in order.
struct CapturedDispatch {
    HandleOutcome outcome;
    std::vector<PendingInlineHook> inline_hooks;
};

// `hooks` is the caller's runtime (hooks disabled inside hook commands);
// `read_only_user` and `departure` as in RequestOrigin.
boost::asio::awaitable<HandleOutcome> dispatch_request(ServerContext handler, proto::Request request,
                                                       std::uint32_t client_id, std::uint64_t connection_id,
                                                       HookRuntime hooks = {},
                                                       std::optional<std::uint32_t> read_only_user = std::nullopt,
                                                       const ClientDeparture* departure = nullptr);

// dispatch_request started without a frame of its own, for a caller that
// runs many requests in a row (the command queue): once the start-up errors
// are taken without waiting, the request's command itself (or the answer of
// a held error). Nothing when taking them would wait, and for the handshake
// and control-mode requests: the caller then awaits dispatch_request with
// the request, untouched. Otherwise the command has taken the request's
// payload; `server` and `origin` must outlive the awaitable.
std::optional<boost::asio::awaitable<HandleOutcome>> dispatch_request_if_free(const ServerContext& server,
                                                                              proto::Request& request,
                                                                              const RequestOrigin& origin);

// The dispatch in a capture scope of its own: inline hooks queued by the
// handlers (also of nested dispatches' callers, never of nested dispatches
// themselves) come back with the outcome, for the caller to run.
boost::asio::awaitable<CapturedDispatch> dispatch_captured(ServerContext handler, std::uint32_t client_id,
                                                           std::uint64_t connection_id, proto::Request request,
                                                           HookRuntime hooks = {},
                                                           std::optional<std::uint32_t> read_only_user = std::nullopt,
                                                           const ClientDeparture* departure = nullptr);

// Straight to the request's handler: no handshake, start-up error or
// control-mode handling. For server tasks that act as a command would
// (the lease janitor's kill-session).
boost::asio::awaitable<HandleOutcome> dispatch_to_handler(ServerContext handler, proto::Request request,
                                                          std::uint32_t client_id, std::uint64_t connection_id,
                                                          HookRuntime hooks = {},
                                                          std::optional<std::uint32_t> read_only_user = std::nullopt);

}  // namespace zenk::server

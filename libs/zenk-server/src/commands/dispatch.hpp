// The central request dispatch: every request that reaches the server is
// carried out here.
//
// The capability handshake is answered here; every other request first takes
// the held start-up configuration errors (answered instead of the request,
// once); the control-mode request is answered here too (with the control
// upgrade); every other request goes to its route. The routes are generated
// from the one request list (zenk/proto/request_list.def): a kind whose
// handler exists has a `route` overload in dispatch.cpp; every other kind is
// answered with the server error "'{}' is not supported by this server yet"
// (the command name) until its handler is built.
//
// Thread-safety: runs on the server's runtime; the handler is shared.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/control.hpp"
#include "zenk/proto/request.hpp"
#include "zenk/proto/response.hpp"
#include "zenk/render/outer_terminal/outer_terminal.hpp"
#include "clients/client_registries.hpp"
#include "hooks/hook_runtime.hpp"
#include "context/server_context.hpp"

namespace zenk::server {

// What turns a connection into an attach stream; made only by the
// attach-session handlers.
struct AttachSessionUpgrade {
    proto::SessionName session;
    render::OuterTerminalContext terminal;
    async::Sender<AttachControl> control_sender;
    async::Receiver<AttachControl> control_receiver;
    AttachSharedCells cells;
    // The size the client reported, if any.
    std::optional<ClientSize> size;
    ClientFlags flags;
    // The client's first view; when none, the connection composes it once
    // the client is registered.
    std::unique_ptr<AttachTarget> target{};
};

// What turns a connection into a control-mode stream; made only by the
// control-mode branch of the dispatch.
struct ControlUpgrade {
    render::OuterTerminalContext terminal;
    proto::ControlMode mode = proto::ControlMode::Plain;
};

// What handling one request gives: the answer and, with an upgrade, what the
// connection turns into.
struct HandleOutcome {
    proto::Response response;
    std::optional<AttachSessionUpgrade> attach{};
    std::optional<ControlUpgrade> control{};
};

// A dispatch's outcome with the inline hooks its handlers queued, in order.
struct CapturedDispatch {
    HandleOutcome outcome;
    std::vector<PendingInlineHook> inline_hooks;
};

// `hooks` is the caller's runtime (hooks disabled inside hook commands).
boost::asio::awaitable<HandleOutcome> dispatch_request(ServerContext handler, proto::Request request,
                                                       std::uint32_t client_id, std::uint64_t connection_id,
                                                       HookRuntime hooks = {});

// The dispatch in a capture scope of its own: inline hooks queued by the
// handlers (also of nested dispatches' callers, never of nested dispatches
// themselves) come back with the outcome, for the caller to run.
boost::asio::awaitable<CapturedDispatch> dispatch_captured(ServerContext handler, std::uint32_t client_id,
                                                           std::uint64_t connection_id, proto::Request request,
                                                           HookRuntime hooks = {});

// Straight to the request's handler: no handshake, start-up error or
// control-mode handling. For server tasks that act as a command would
// (the lease janitor's kill-session).
boost::asio::awaitable<HandleOutcome> dispatch_to_handler(ServerContext handler, proto::Request request,
                                                          std::uint32_t client_id, std::uint64_t connection_id,
                                                          HookRuntime hooks = {});

}  // namespace zenk::server

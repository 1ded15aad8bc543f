// What a command is given besides its payload (who sent the request), and
// what it gives: the answer and, for the attach-session and control-mode
// requests, what the connection turns into.
//
// Thread-safety: plain values.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "zenk/proto/control.hpp"
#include "zenk/proto/response.hpp"
#include "zenk/render/outer_terminal/outer_terminal.hpp"
#include "clients/client_registries.hpp"
#include "hooks/hook_runtime.hpp"

namespace zenk::proto::codec {
class AnswerSource;
}

namespace zenk::server {

class ClientDeparture;

// Who sent a request: the process that sent it (for a queued command, the
// server itself), the connection it came on (0 for a queued command, whose
// answer goes to its command list rather than to a connection), and the
// runtime its inline hooks are queued to (hooks disabled inside hook
// commands).
struct RequestOrigin {
    std::uint32_t client_id = 0;
    std::uint64_t connection_id = 0;
    HookRuntime hooks{};
    // The user of a requester that may only read (a read-only peer, or
    // commands that run with one's rights); none for one that may write.
    // Formats expanded for it see no environment, as show-environment shows
    // it none.
    std::optional<std::uint32_t> read_only_user{};
    // For a request that runs a command list for a client on a connection
    // (source-file): marked by the connection once that client has gone.
    // Owned by the connection, which outlives the request.
    const ClientDeparture* departure = nullptr;
};

// What turns a connection into an attach stream; made only by the
// attach-session commands.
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
// connection turns into. A command that only answers returns its response.
// Its members are defined out of line (handle_outcome.cpp), where the
// attach view is complete.
struct HandleOutcome {
    HandleOutcome(proto::Response answer);
    HandleOutcome(proto::Response answer, std::optional<AttachSessionUpgrade> attach_upgrade,
                  std::optional<ControlUpgrade> control_upgrade = std::nullopt);
    HandleOutcome(HandleOutcome&&) noexcept;
    HandleOutcome& operator=(HandleOutcome&&) noexcept;
    ~HandleOutcome();

    proto::Response response;
    std::optional<AttachSessionUpgrade> attach{};
    std::optional<ControlUpgrade> control{};
    // An answer made as it is sent (the snapshot of a large pane, a long
    // printed capture), instead of held whole while its client reads it. When present it is what the
    // client gets, and `response` is the answer without its bulk, for the
    // hooks that look at its kind.
    std::unique_ptr<proto::codec::AnswerSource> produced{};
};

}  // namespace zenk::server

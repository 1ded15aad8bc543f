// What travels from the clients of a connection to its actor: a request
// (with the channel its answer goes to, or none for a request nobody waits
// for) or a shutdown. And what a TransportClient holds: the sending end of
// the actor's queue and the connection's shared state.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "transport/transport_state.hpp"
#include "zenk/async/channel.hpp"
#include "zenk/async/oneshot.hpp"
#include "zenk/proto/request.hpp"
#include "zenk/proto/response.hpp"
#include "zenk/sdk/transport.hpp"

namespace zenk::sdk::detail {

// Requests the clients may queue before `request` waits for room.
inline constexpr std::size_t kCommandQueueCapacity = 64;

using ReplySender = async::OneShotSender<Result<proto::Response>>;
using ShutdownSender = async::OneShotSender<Result<void>>;

struct RequestMessage {
    proto::Request request;
    std::string operation;
    std::optional<ReplySender> reply;  // none: a drop guard's request
};

struct ShutdownMessage {
    ShutdownSender reply;
};

using ActorMessage = std::variant<RequestMessage, ShutdownMessage>;

// BrokenPipe "zenk transport actor is closed" for `operation`.
Error actor_closed_error(std::string_view operation);

// For a connection that can no longer take requests: the recorded failure's
// kind and text for `operation` when there is one, else `actor_closed_error`.
Error closed_error(const TransportState& state, std::string_view operation);

inline constexpr std::string_view kShutdownOperation = "shut down zenk SDK transport";

}  // namespace zenk::sdk::detail

namespace zenk::sdk {

struct TransportClient::Shared {
    async::BoundedSender<detail::ActorMessage> sender;
    std::shared_ptr<detail::TransportState> state;
};

}  // namespace zenk::sdk

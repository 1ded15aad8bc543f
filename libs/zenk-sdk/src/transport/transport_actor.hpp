// The actor of one connection: the only task that writes to the socket,
// reads from it and touches the queue of requests waiting for answers.
//
// It runs on a strand and serves three sources in a fixed order through one
// wake event: the socket's responses first, then the clients' commands,
// then the deadline of the oldest exchange. Answers go to the oldest pending
// request; an error of the connection fails it as a whole.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>

#include "transport/actor_message.hpp"
#include "zenk/pty/unique_fd.hpp"

namespace zenk::sdk::detail {

// Starts the actor detached on `strand` (a strand of the spawning executor).
void start_transport_actor(const boost::asio::any_io_executor& strand, pty::UniqueFd stream,
                           async::Receiver<ActorMessage> commands, std::shared_ptr<TransportState> state,
                           std::optional<std::chrono::nanoseconds> exchange_timeout);

}  // namespace zenk::sdk::detail

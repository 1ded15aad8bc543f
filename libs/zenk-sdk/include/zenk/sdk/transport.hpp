// TransportClient: one connection of the client library to a zenk server,
// driven by one actor task; and the capability check made over it.
//
// Callers never touch the socket: they hand a request to a TransportClient
// and wait for its answer. The actor writes requests as frames in the order
// it takes them and gives each response to the oldest request still
// waiting: the protocol has no request ids, so the order of requests on the
// wire is the order of their answers. A connection that breaks, sends
// garbage, answers out of turn or leaves an exchange unanswered past the
// exchange time-out fails as a whole; the failure is kept, and every pending
// and later request fails at once with its text. A request that cannot be
// encoded (over 1 MiB) and a server's `Error` answer fail only that request.
//
// Nothing is sent when the connection starts. The first capability check on
// a connection sends the handshake and caches the server's list for that
// connection; failed handshakes cache nothing.
//
// Thread-safety: a TransportClient is cheap to copy; clones may be used from
// any thread at once (the actor runs on a strand of the executor it was
// spawned from, and the queue to it is thread-safe). The connection lives
// until the last clone is gone and every pending request is answered.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/request.hpp"
#include "zenk/proto/response.hpp"
#include "zenk/pty/unique_fd.hpp"
#include "zenk/sdk/error.hpp"

namespace zenk::sdk {

// A server's capability list, shared and immutable once negotiated.
using Capabilities = std::shared_ptr<const std::vector<std::string>>;

// "complete `{command}` request/response exchange with zenk daemon": the
// operation that a request's Transport errors name.
std::string request_operation(std::string_view command_name);

class TransportClient {
public:
    // Starts the actor on a strand of the calling coroutine's executor, on a
    // connected stream, and returns its first client. Each exchange (from
    // the write of a request to its answer) is bounded by
    // `exchange_timeout` when given.
    static boost::asio::awaitable<TransportClient> spawn(pty::UniqueFd stream,
                                                         std::optional<std::chrono::nanoseconds> exchange_timeout);

    // Sends `request` and waits for its answer: the response, or the library
    // error (a server's `Error` answer mapped by `Error::protocol`).
    boost::asio::awaitable<Result<proto::Response>> request(proto::Request request) const;

    // Ends the connection: shuts the write half and waits until the server
    // has closed its end. Later requests fail with "zenk transport actor is
    // closed".
    boost::asio::awaitable<Result<void>> shutdown() const;

    // Queues a request whose answer nobody waits for, without waiting: not
    // sent when the connection has failed or the queue is full or closed.
    void send_final(proto::Request request) const;

    // The capability list cached for this connection, if negotiated.
    Capabilities cached_capabilities() const;
    // Caches `capabilities` unless a list is cached already; the cached one.
    Capabilities cache_capabilities(std::vector<std::string> capabilities) const;

    // The id under which this connection's output waits are registered with
    // the server (non-zero, distinct per connection within the process), and
    // a counter for the waits themselves (starting at 1).
    std::uint64_t wait_owner_id() const;
    std::uint64_t next_wait_id() const;

    struct Shared;

private:
    explicit TransportClient(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
};

// Sends one last request when it goes (move-only): a handle that must tell
// the server something as it is dropped arms one. Sends nothing when the
// connection has already failed.
class TransportDropGuard {
public:
    TransportDropGuard() = default;
    TransportDropGuard(TransportClient client, proto::Request request)
        : client_(std::move(client)), request_(std::move(request)) {}
    TransportDropGuard(TransportDropGuard&& other) noexcept;
    TransportDropGuard& operator=(TransportDropGuard&& other) noexcept;
    TransportDropGuard(const TransportDropGuard&) = delete;
    TransportDropGuard& operator=(const TransportDropGuard&) = delete;
    ~TransportDropGuard() { trigger(); }

private:
    void trigger();
    std::optional<TransportClient> client_;
    std::optional<proto::Request> request_;
};

namespace capabilities {

// The capabilities that handles need before their requests.
inline constexpr std::string_view kProtocolCapabilities = "protocol.capabilities";
inline constexpr std::string_view kPaneById = "sdk.pane.by_id";
inline constexpr std::string_view kProcessCommand = "sdk.process.command";

// Succeeds when the server advertises every name (negotiating first when the
// connection has no list yet); else `Unsupported` for the first one missing,
// with the whole advertised list in its hint.
boost::asio::awaitable<Result<void>> require(TransportClient client, std::vector<std::string> names);

// The server's capability list: cached, or from a new handshake (wire
// version 1, requiring "protocol.capabilities").
boost::asio::awaitable<Result<Capabilities>> negotiated_capabilities(TransportClient client);

}  // namespace capabilities

}  // namespace zenk::sdk

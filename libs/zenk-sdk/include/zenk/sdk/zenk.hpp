// The client library's entry: where a zenk server listens, how long the
// library waits for it, and the connection handle.
//
// `ZenkBuilder` holds the caller's two optional choices, an endpoint and a
// time-out; `connect_or_start` resolves both (a builder value wins, then
// ZENK_SDK_ENDPOINT / ZENK_SDK_TIMEOUT_MS, then the user's default socket and
// 5 s), connects to the server or starts one with the start-up sequence the
// command line uses (startup lock, socket checks, hidden daemon, polling),
// and returns a `Zenk` handle on the new connection. Nothing is sent while
// connecting. A time-out of `std::chrono::nanoseconds::max()` means none:
// waits go on until they succeed. The resolved time-out also bounds every
// request/response exchange on the handle's connection.
//
// Thread-safety: values; a `Zenk` is cheap to copy and its clones may be used
// from several threads (they share one connection). The resolvers read the
// environment.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "zenk/sdk/error.hpp"
#include "zenk/sdk/transport.hpp"

namespace zenk::sdk {

inline constexpr const char* kEndpointVariable = "ZENK_SDK_ENDPOINT";
inline constexpr const char* kTimeoutVariable = "ZENK_SDK_TIMEOUT_MS";
inline constexpr std::chrono::seconds kDefaultTimeout{5};

// Where a server listens: a Unix socket path (bytes), or a named-pipe name,
// which this build refuses when connecting.
class ZenkEndpoint {
public:
    static ZenkEndpoint unix_socket(std::string path) { return ZenkEndpoint(false, std::move(path)); }
    static ZenkEndpoint named_pipe(std::string name) { return ZenkEndpoint(true, std::move(name)); }

    bool is_named_pipe() const { return named_pipe_; }
    // The socket path, or null for a named pipe.
    const std::string* socket_path() const { return named_pipe_ ? nullptr : &value_; }
    // The path or pipe name as given.
    const std::string& text() const { return value_; }

    friend bool operator==(const ZenkEndpoint&, const ZenkEndpoint&) = default;

private:
    ZenkEndpoint(bool named_pipe, std::string value) : named_pipe_(named_pipe), value_(std::move(value)) {}
    bool named_pipe_;
    std::string value_;
};

// The first present of `first` and `second` (none when it is the largest
// duration), else ZENK_SDK_TIMEOUT_MS (trimmed, an unsigned decimal number of
// milliseconds; anything else is ignored), else 5 s.
std::optional<std::chrono::nanoseconds> resolve_timeout(std::optional<std::chrono::nanoseconds> first,
                                                        std::optional<std::chrono::nanoseconds> second);

// The time-out of a start-up and of the handle's exchanges.
std::optional<std::chrono::nanoseconds> startup_operation_timeout(std::optional<std::chrono::nanoseconds> builder);

// The builder's endpoint as given; else ZENK_SDK_ENDPOINT when it is an
// absolute path inside the user's socket directory (symbolic links of its
// parent resolved) naming a socket or nothing yet (any other value is
// ignored); else the default socket. Transport "resolve zenk SDK endpoint"
// when no socket directory can be found.
Result<ZenkEndpoint> resolve_endpoint(const std::optional<ZenkEndpoint>& builder_endpoint);

class Zenk;
class EnsureSession;
class Session;

class ZenkBuilder {
public:
    ZenkBuilder& endpoint(ZenkEndpoint endpoint) {
        endpoint_ = std::move(endpoint);
        return *this;
    }
    ZenkBuilder& timeout(std::chrono::nanoseconds timeout) {
        timeout_ = timeout;
        return *this;
    }
    const std::optional<ZenkEndpoint>& endpoint() const { return endpoint_; }
    const std::optional<std::chrono::nanoseconds>& timeout() const { return timeout_; }

    // Connects to the server at the resolved endpoint, starting one when
    // none answers. Every start-up failure is one Transport error of the
    // operation "connect or start zenk daemon".
    boost::asio::awaitable<Result<Zenk>> connect_or_start() const;

private:
    // The body of `connect_or_start`, on copies (the builder may be gone
    // before the coroutine runs).
    static boost::asio::awaitable<Result<Zenk>> connect_or_start_from(std::optional<ZenkEndpoint> endpoint,
                                                                      std::optional<std::chrono::nanoseconds> timeout);

    std::optional<ZenkEndpoint> endpoint_;
    std::optional<std::chrono::nanoseconds> timeout_;
};

class Zenk {
public:
    // A handle on a connection the caller already has (from
    // `connect_transport`, say), with the builder's choices it was made with.
    static Zenk from_transport(TransportClient transport, std::optional<ZenkEndpoint> endpoint = std::nullopt,
                               std::optional<std::chrono::nanoseconds> timeout = std::nullopt) {
        return Zenk(std::move(endpoint), timeout, std::move(transport));
    }

    // The builder's choices, unresolved.
    const std::optional<ZenkEndpoint>& endpoint() const { return endpoint_; }
    const std::optional<std::chrono::nanoseconds>& timeout() const { return timeout_; }

    // `resolve_endpoint` of the handle's own endpoint.
    Result<ZenkEndpoint> resolved_endpoint() const;

    // The handle's connection.
    const std::optional<TransportClient>& transport() const { return transport_; }

    // The connection an operation uses: the handle's own, or (for a handle
    // without one) a new connection to the resolved endpoint within the
    // operation's time-out.
    boost::asio::awaitable<Result<TransportClient>> connect_resolved_transport_for_operation(
        std::optional<std::chrono::nanoseconds> operation_timeout) const;

    // `builder.ensure(*this)` (session.hpp).
    boost::asio::awaitable<Result<Session>> ensure_session(const EnsureSession& builder) const;

private:
    friend class ZenkBuilder;
    Zenk(std::optional<ZenkEndpoint> endpoint, std::optional<std::chrono::nanoseconds> timeout,
         std::optional<TransportClient> transport)
        : endpoint_(std::move(endpoint)), timeout_(timeout), transport_(std::move(transport)) {}

    std::optional<ZenkEndpoint> endpoint_;
    std::optional<std::chrono::nanoseconds> timeout_;
    std::optional<TransportClient> transport_;
};

}  // namespace zenk::sdk

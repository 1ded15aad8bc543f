// RawClient: a test's own client on a server socket, speaking zenk-proto
// frames directly (or any bytes at all), for protocol-level checks.
//
// Every read has a deadline. One client per test thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "harness/wait.hpp"
#include "zenk/proto/frame.hpp"
#include "zenk/proto/request.hpp"
#include "zenk/proto/response.hpp"

namespace zenk::e2e {

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
};

class RawClient {
public:
    // Connects to the socket; the error describes why it could not.
    static std::expected<RawClient, std::string> connect(const std::string& socket_path);
    // The same as another user (the test runs as root): the connection is
    // made on a thread that alone takes that user and group id, so the
    // server sees them as the peer's credentials. The socket and the
    // directories above it must let that user in.
    static std::expected<RawClient, std::string> connect_as(const std::string& socket_path, uid_t uid, gid_t gid);
    // A client whose server end is already closed (every read fails at once).
    static RawClient disconnected();

    RawClient(RawClient&& other) noexcept;
    RawClient& operator=(RawClient&& other) noexcept;
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    ~RawClient();

    // Writes all of `bytes` (false when the server closed its end).
    bool write_bytes(std::string_view bytes);
    bool write_bytes(proto::ByteView bytes);
    // Writes one encoded request frame.
    bool send(const proto::Request& request);

    // The next response frame; the error says "connection closed", "timed
    // out" or why the frame could not be decoded.
    std::expected<proto::Response, std::string> read_response(std::chrono::milliseconds limit = kDefaultWait);
    // Sends and reads one response.
    std::expected<proto::Response, std::string> request(const proto::Request& request,
                                                        std::chrono::milliseconds limit = kDefaultWait);

    // Whatever bytes arrive first (up to `max`), including bytes already
    // buffered by `read_response`; empty at end of stream or at the deadline.
    std::string read_bytes(std::size_t max = 65536, std::chrono::milliseconds limit = kDefaultWait);

    // True once the server has closed the connection (bytes before that are
    // discarded); false at the deadline.
    bool wait_closed(std::chrono::milliseconds limit = kDefaultWait);

    // Closes our end for writing (the server sees end of stream).
    void shutdown_write();

    // The server process's credentials from the socket.
    PeerCredentials peer() const;
    int fd() const { return fd_; }

private:
    explicit RawClient(int fd) : fd_(fd) {}
    // Reads once into the decoder; false at end of stream, error or deadline.
    enum class Fill { Data, Closed, TimedOut, Failed };
    Fill fill(std::chrono::steady_clock::time_point deadline);

    int fd_ = -1;
    std::string pending_;  // bytes read but not yet consumed
};

}  // namespace zenk::e2e

// Connection: the client's blocking connection to the server socket.
//
// One request and then its one response at a time. The first request goes
// out behind a handshake that asks for answers larger than a frame in pieces
// (zenk/proto/answer_pieces.hpp), in the same write; its answer is read and
// dropped before the request's (a server that does not offer pieces refuses
// the handshake, and answers stay within a frame). A control-mode request
// that opens a connection goes alone. The socket has a read time-out of 15 s
// and a write time-out of 5 s; bytes that arrive behind a response stay
// buffered for the next read, or are handed to the attach client by
// `into_attach_upgrade`. Every connect checks that the server runs as this
// user (or root) before anything is sent.
//
// Used by one thread at a time; holds no lock.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "zenk/client/client_error.hpp"
#include "zenk/proto/answer_pieces.hpp"
#include "zenk/proto/frame.hpp"
#include "zenk/proto/printed_answer.hpp"
#include "zenk/proto/request.hpp"
#include "zenk/proto/response.hpp"
#include "zenk/pty/unique_fd.hpp"

namespace zenk::client {

inline constexpr std::chrono::seconds kConnectTimeout{5};
inline constexpr std::chrono::seconds kReadTimeout{15};
inline constexpr std::chrono::seconds kWriteTimeout{5};
inline constexpr std::size_t kMaxResponseFrame = 1048576;

class AttachSessionUpgrade;

class Connection {
public:
    // Takes over a connected stream: blocking mode, the standard time-outs.
    static ClientResult<Connection> from_stream(pty::UniqueFd stream);

    Connection(Connection&&) noexcept = default;
    Connection& operator=(Connection&&) noexcept = default;

    // Sends one request as one frame (the first behind the handshake);
    // nothing is sent when it cannot be encoded or is empty or above 1 MiB.
    ClientResult<void> write_request(const proto::Request& request);
    // The next complete response, of whatever kind.
    ClientResult<proto::Response> read_response();
    // write_request then read_response.
    ClientResult<proto::Response> roundtrip(const proto::Request& request);
    // The same, the answer left undecoded: its payload, valid until the
    // connection is next used (for answers whose bytes are taken where
    // they lie, see zenk/proto/printed_answer.hpp).
    ClientResult<proto::ByteView> read_response_payload();
    ClientResult<proto::ByteView> roundtrip_payload(const proto::Request& request);
    // roundtrip_payload for a request whose answer may be a printed capture
    // (zenk/proto/printed_answer.hpp): such an answer's printed bytes go to
    // `out` as they arrive, in reads of at most 64 KiB, none of them kept,
    // and the result is none; any other answer comes back as its payload.
    // A capture that breaks off has had its first bytes written already.
    ClientResult<std::optional<proto::ByteView>> roundtrip_printed(const proto::Request& request,
                                                                  const proto::codec::PrintedCaptureReader::Sink& out);
    // Such a payload as a response; one that cannot be read drops
    // everything buffered behind it.
    ClientResult<proto::Response> decoded(proto::ByteView payload);
    // One round trip with the read time-out suspended, restored afterwards
    // whatever the outcome.
    ClientResult<proto::Response> roundtrip_without_read_timeout(const proto::Request& request);

    // Consumes the connection after the server accepted an attach: removes
    // both time-outs and hands over the bytes already buffered.
    static ClientResult<AttachSessionUpgrade> into_attach_upgrade(Connection connection, proto::Response attach);

    int fd() const { return socket_.get(); }
    // Releases the socket and the buffered bytes (for the control-mode start).
    pty::UniqueFd release_socket(proto::Bytes& buffered);

private:
    explicit Connection(pty::UniqueFd socket) : socket_(std::move(socket)) {}

    // One frame, the first behind the handshake asking for answer pieces.
    ClientResult<void> write_frames(const proto::Bytes& frames);
    ClientResult<proto::ByteView> read_answer_payload();
    // One read of at most `n` bytes into the decoder's buffer; false when the
    // read was interrupted and nothing came.
    ClientResult<bool> read_more(std::size_t n);
    // The answer to read after a request could not be written: a refusal
    // the server sent before it closed, else the write's error.
    ClientResult<proto::ByteView> answer_after_failed_write(ClientError error);


    proto::codec::AnswerDecoder decoder_;
    pty::UniqueFd socket_;
    bool asked_for_pieces_ = false;
    bool handshake_answer_owed_ = false;
};

class AttachSessionUpgrade {
public:
    AttachSessionUpgrade(proto::Response response, proto::Bytes initial, pty::UniqueFd socket)
        : response_(std::move(response)), initial_(std::move(initial)), socket_(std::move(socket)) {}

    const proto::Response& response() const { return response_; }
    // The stream (no time-outs) and the first bytes of the attach stream.
    std::pair<pty::UniqueFd, proto::Bytes> into_parts() && { return {std::move(socket_), std::move(initial_)}; }

private:
    proto::Response response_;
    proto::Bytes initial_;
    pty::UniqueFd socket_;
};

// Connects with a 5 s limit and checks the server's user; any failure is Io.
ClientResult<Connection> connect(const std::string& socket_path);
// As `connect`, but no server (socket absent, or nobody accepting) is
// nothing rather than an error.
ClientResult<std::optional<Connection>> connect_or_absent(const std::string& socket_path);

// The endpoint rule of zenk-ipc, its failure as Io.
ClientResult<std::string> default_socket_path();
ClientResult<std::string> resolve_socket_path(const std::optional<std::string>& label,
                                              const std::optional<std::string>& socket_path);

// Refuses a server that runs as neither this user nor root: PermissionDenied
// "zenk server at '{}' runs as uid {} but expected uid {}".
ipc::IoResult<void> check_server_identity(int fd, const std::string& socket_path);

namespace nested {
// Whether this client runs inside a pane of the server at `socket_path`:
// ZENK set and not empty, and naming that server's socket (ZENK holds
// "{socket},{server pid},{session}"; one whose socket cannot be read from
// it counts as naming any). A client started in a pane of another server
// is a client of its own on this one.
bool detect_context(std::string_view socket_path);
}  // namespace nested

}  // namespace zenk::client

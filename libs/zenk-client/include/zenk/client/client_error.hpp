// ClientError: the failure of every client-side operation.
//
// Four kinds: an I/O error ("i/o error: {}"), a protocol error ("protocol
// error: {}", a ZenkError, also one the client builds itself), a terminal
// error of the attach client ("attach error: {}") and a connection the
// server closed in the middle of a response. An Error response of the server
// is a response, never a ClientError.
//
// Plain value; safe to copy and share between threads.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <type_traits>
#include <variant>

#include "zenk/ipc/io_error.hpp"
#include "zenk/proto/error.hpp"

namespace zenk::client {

// A terminal operation of the attach client that failed.
struct TerminalError {
    enum class Kind : std::uint8_t { Mode, Descriptor };
    Kind kind = Kind::Mode;
    // Mode: the error number; Descriptor: the I/O error's text.
    int errnum = 0;
    std::string io_message;
    // "terminal mode operation failed: {}" / "terminal descriptor operation failed: {}"
    std::string message() const;
};

class ClientError {
public:
    enum class Kind : std::uint8_t { Io, Protocol, Attach, ConnectionClosed };

    static ClientError io(ipc::IoError error) { return ClientError(std::move(error)); }
    static ClientError protocol(proto::ZenkError error) { return ClientError(std::move(error)); }
    static ClientError attach(TerminalError error) { return ClientError(std::move(error)); }
    static ClientError connection_closed() { return ClientError(Closed{}); }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    // Meaningful only for the matching kind.
    const ipc::IoError& io_error() const { return std::get<ipc::IoError>(value_); }
    const proto::ZenkError& protocol_error() const { return std::get<proto::ZenkError>(value_); }
    const TerminalError& terminal_error() const { return std::get<TerminalError>(value_); }

    std::string message() const;

private:
    struct Closed {};
    // Only the four kinds: were any type accepted, asking whether a
    // ClientError can be made from a ClientResult would ask the same of
    // std::expected's own constructors again, which clang refuses.
    template <class T>
        requires std::is_same_v<T, ipc::IoError> || std::is_same_v<T, proto::ZenkError> ||
                 std::is_same_v<T, TerminalError> || std::is_same_v<T, Closed>
    explicit ClientError(T value) : value_(std::move(value)) {}
    std::variant<ipc::IoError, proto::ZenkError, TerminalError, Closed> value_;
};

template <typename T>
using ClientResult = std::expected<T, ClientError>;

}  // namespace zenk::client

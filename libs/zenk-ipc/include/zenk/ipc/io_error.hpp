// IoError: the failure of a socket or file operation, with a kind that
// callers branch on and a display text for the user.
//
// An error from the operating system carries its error number and displays
// as the system message followed by " (os error N)"; an error made here
// carries its own message (for example "socket '/tmp/zenk-1000/default' is
// already in use"). Compare kinds, never numbers or texts.
//
// Plain value; safe to copy and share between threads.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zenk::ipc {

enum class IoErrorKind : std::uint8_t {
    NotFound,
    PermissionDenied,
    ConnectionRefused,
    ConnectionReset,
    ConnectionAborted,
    NotConnected,
    AddrInUse,
    BrokenPipe,
    AlreadyExists,
    WouldBlock,
    InvalidInput,
    TimedOut,
    WriteZero,
    Interrupted,
    // A peer that ended its stream in the middle of an exchange.
    UnexpectedEof,
    // Bytes that do not form what the protocol expects.
    InvalidData,
    Other,
};

// The kind of an operating-system error number.
IoErrorKind io_error_kind_from_errno(int errnum);

class IoError {
public:
    // From an error number; the kind follows from it.
    static IoError from_errno(int errnum);
    // From the current `errno`.
    static IoError last_os_error();
    static IoError custom(IoErrorKind kind, std::string message);

    IoErrorKind kind() const { return kind_; }
    // The error number, for errors that came from the operating system.
    std::optional<int> raw_os_error() const { return errno_; }
    // The display text.
    const std::string& message() const { return message_; }

    friend bool operator==(const IoError&, const IoError&) = default;

private:
    IoError(IoErrorKind kind, std::optional<int> errnum, std::string message)
        : kind_(kind), errno_(errnum), message_(std::move(message)) {}

    IoErrorKind kind_;
    std::optional<int> errno_;
    std::string message_;
};

template <typename T>
using IoResult = std::expected<T, IoError>;

inline std::unexpected<IoError> io_fail(IoError error) { return std::unexpected(std::move(error)); }

}  // namespace zenk::ipc

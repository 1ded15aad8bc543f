/*
 * Builds IoError values in two ways: from an error number, which fixes both the kind and the
 * system's text, or from a kind and text chosen by the caller, which leaves the number empty.
 */
#include "zenk/ipc/io_error.hpp"

#include <cerrno>

#include "zenk/text/os_error.hpp"

namespace zenk::ipc {

IoErrorKind io_error_kind_from_errno(int errnum) {
    switch (errnum) {
        case ENOENT:
            return IoErrorKind::NotFound;
        case EPERM:
        case EACCES:
            return IoErrorKind::PermissionDenied;
        case ECONNREFUSED:
            return IoErrorKind::ConnectionRefused;
        case ECONNRESET:
            return IoErrorKind::ConnectionReset;
        case ECONNABORTED:
            return IoErrorKind::ConnectionAborted;
        case ENOTCONN:
            return IoErrorKind::NotConnected;
        case EADDRINUSE:
            return IoErrorKind::AddrInUse;
        case EPIPE:
            return IoErrorKind::BrokenPipe;
        case EEXIST:
            return IoErrorKind::AlreadyExists;
        // EWOULDBLOCK has the same value on Linux, so a separate case for it would be a duplicate
        // and not compile.
        case EAGAIN:
            return IoErrorKind::WouldBlock;
        case EINVAL:
            return IoErrorKind::InvalidInput;
        case ETIMEDOUT:
            return IoErrorKind::TimedOut;
        case EINTR:
            return IoErrorKind::Interrupted;
        // An error without a kind of its own still keeps its number and text in the IoError.
        default:
            return IoErrorKind::Other;
    }
}

IoError IoError::from_errno(int errnum) {
    return IoError(io_error_kind_from_errno(errnum), errnum, text::os_error_message(errnum));
}

// Must come straight after the failing call, because a later library call may overwrite errno.
IoError IoError::last_os_error() { return from_errno(errno); }

IoError IoError::custom(IoErrorKind kind, std::string message) {
    return IoError(kind, std::nullopt, std::move(message));
}

}  // namespace zenk::ipc

/*
 * Renders client failures as text according to their kind. Io, Protocol and Attach put a prefix
 * before the wrapped error's message, while a closed connection has no inner error and gets a
 * fixed sentence.
 */
#include "zenk/client/client_error.hpp"

#include <cstring>

namespace zenk::client {

std::string TerminalError::message() const {
    if (kind == Kind::Mode) {
        return "terminal mode operation failed: " + ipc::IoError::from_errno(errnum).message();
    }
    return "terminal descriptor operation failed: " + io_message;
}

std::string ClientError::message() const {
    switch (kind()) {
        case Kind::Io: return "i/o error: " + io_error().message();
        case Kind::Protocol: return "protocol error: " + protocol_error().message();
        case Kind::Attach: return "attach error: " + terminal_error().message();
        case Kind::ConnectionClosed: break;
    }
    return "server closed connection before a complete response frame arrived";
}

}  // namespace zenk::client

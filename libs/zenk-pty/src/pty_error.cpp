/*
 * Builds the error values of the pty code and turns them into text on request. An IoError carries
 * an errno number and perhaps a text of its own; a PtyError carries a kind and the fields that
 * kind needs, and its message() picks the wording by kind, taking the tail from the IoError for
 * system and process failures.
 */
#include "zenk/pty/pty_error.hpp"

#include <cerrno>

#include "zenk/text/os_error.hpp"

namespace zenk::pty {

IoError IoError::os(int errnum) {
    IoError error;
    error.errnum_ = errnum;
    return error;
}

// Reads errno at the moment of the call, so nothing that may overwrite errno can come between the
// failed call and this one.
IoError IoError::last_os_error() { return os(errno); }

IoError IoError::custom(int errnum, std::string text) {
    IoError error;
    error.errnum_ = errnum;
    error.text_ = std::move(text);
    return error;
}

// A custom text replaces the system's text completely, so the number no longer shows in the
// message and has to be asked for separately.
std::string IoError::message() const { return text_.empty() ? text::os_error_message(errnum_) : text_; }

PtyError PtyError::os(int errnum) {
    PtyError error(Kind::Os);
    error.io_ = IoError::os(errnum);
    return error;
}

PtyError PtyError::spawn(IoError io) {
    PtyError error(Kind::Spawn);
    error.io_ = std::move(io);
    return error;
}

PtyError PtyError::nul(std::string text, std::size_t position) {
    PtyError error(Kind::Nul);
    error.text_ = std::move(text);
    error.position_ = position;
    return error;
}

PtyError PtyError::invalid_pid(std::int32_t pid) {
    PtyError error(Kind::InvalidPid);
    error.pid_ = pid;
    return error;
}

PtyError PtyError::unsupported(std::string_view operation) {
    PtyError error(Kind::Unsupported);
    error.text_ = std::string(operation);
    return error;
}

std::string PtyError::message() const {
    switch (kind_) {
    case Kind::Os:
        return "pty syscall failed: " + io_.message();
    case Kind::Spawn:
        return "child process operation failed: " + io_.message();
    case Kind::Nul:
        return "interior NUL byte in process configuration: nul byte found in provided data at position: " +
               std::to_string(position_);
    case Kind::InvalidPid:
        return "child process returned an invalid pid: " + std::to_string(pid_);
    case Kind::Unsupported:
        return "pty operation is unsupported on this platform: " + text_;
    }
    return {};
}

}  // namespace zenk::pty

// Errors of the pseudo-terminal and child-process layer.
//
// `IoError` is one failed I/O or process operation: an operating-system
// error number, or one of the layer's own conditions with a fixed text (a
// write that timed out, a terminal that hung up, a write of zero bytes).
// `PtyError` is what the pair, child and signal operations return; its
// display texts are the ones users see inside spawn failures, for example
// "child process operation failed: No such file or directory (os error 2)".
//
// Plain values; safe to copy and share between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zenk::pty {

class IoError {
public:
    // The system error `errnum`, displayed as "Permission denied (os error 13)".
    static IoError os(int errnum);
    // `errno` at the moment of the call.
    static IoError last_os_error();
    // A condition of this layer: `errnum` classifies it (ETIMEDOUT, EPIPE,
    // EINVAL; 0 for a write of zero bytes) and `text` is its whole display.
    static IoError custom(int errnum, std::string text);

    int errnum() const { return errnum_; }
    bool is_os_error() const { return text_.empty(); }
    std::string message() const;

    friend bool operator==(const IoError&, const IoError&) = default;

private:
    int errnum_ = 0;
    std::string text_;  // empty: the system's text for errnum_
};

class PtyError {
public:
    enum class Kind : std::uint8_t { Os, Spawn, Nul, InvalidPid, Unsupported };

    static PtyError os(int errnum);
    static PtyError spawn(IoError error);
    static PtyError nul(std::string text, std::size_t position);
    static PtyError invalid_pid(std::int32_t pid);
    static PtyError unsupported(std::string_view operation);

    Kind kind() const { return kind_; }
    // Os: the error number; Spawn: the I/O error's number.
    int errnum() const { return io_.errnum(); }
    // Spawn (and Os, as a plain system error): the I/O error.
    const IoError& io_error() const { return io_; }
    std::int32_t pid() const { return pid_; }

    // "pty syscall failed: {}", "child process operation failed: {}",
    // "interior NUL byte in process configuration: {}", "child process
    // returned an invalid pid: {}", "pty operation is unsupported on this
    // platform: {}".
    std::string message() const;

    friend bool operator==(const PtyError&, const PtyError&) = default;

private:
    explicit PtyError(Kind kind) : kind_(kind) {}

    Kind kind_;
    IoError io_;
    std::string text_;  // Nul: the offending text; Unsupported: the operation
    std::size_t position_ = 0;
    std::int32_t pid_ = 0;
};

}  // namespace zenk::pty

// The two sides of a pseudo-terminal and the master's I/O handle.
//
// `open_pty_pair` opens a new pair; both descriptors are close-on-exec and
// blocking. `PtyMaster` owns the master side (the program's terminal as the
// server sees it), `PtySlave` the side a child gets as its terminal, and
// `PtyIo` a master descriptor used for reading and writing (the pane output
// reader's clone). Each closes its descriptor when destroyed. Clones are new
// close-on-exec descriptors (lowest free number of 3 or above) sharing one
// open file description, so non-blocking mode set on one applies to all.
//
// Reading: when the child side closes, Linux reports `EIO` on the master;
// `PtyIo::read` gives that as 0, the end of output.
//
// Thread-safety: external synchronization required per object; every
// operation is a synchronous system call and may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <utility>

#include "zenk/pty/pty_error.hpp"
#include "zenk/pty/unique_fd.hpp"
#include "zenk/pty/unix_io.hpp"

namespace zenk::pty {

class PtySlave {
public:
    explicit PtySlave(UniqueFd fd) : fd_(std::move(fd)) {}

    int fd() const { return fd_.get(); }
    std::expected<PtySlave, PtyError> try_clone() const;

private:
    UniqueFd fd_;
};

class PtyMaster {
public:
    PtyMaster() = default;  // empty: owns nothing
    explicit PtyMaster(UniqueFd fd) : fd_(std::move(fd)) {}

    int fd() const { return fd_.get(); }
    bool valid() const { return fd_.valid(); }
    int release() { return fd_.release(); }

    // Sets the terminal's size (`TIOCSWINSZ`, pixel sizes 0); the kernel
    // sends SIGWINCH to the terminal's foreground process group.
    std::expected<void, PtyError> resize(std::uint16_t cols, std::uint16_t rows) const;
    std::expected<PtyMaster, PtyError> try_clone() const;
    std::expected<void, IoError> write_all(std::string_view bytes,
                                           std::chrono::milliseconds writable_timeout = kWritableTimeout) const {
        return pty::write_all(fd(), bytes, writable_timeout);
    }

private:
    UniqueFd fd_;
};

class PtyIo {
public:
    explicit PtyIo(PtyMaster master) : fd_(master.release()) {}

    int as_fd() const { return fd_.get(); }
    int release() { return fd_.release(); }

    std::expected<void, IoError> set_nonblocking() const { return pty::set_nonblocking(fd_.get()); }
    std::expected<void, PtyError> resize(std::uint16_t cols, std::uint16_t rows) const;

    // One `read`: the count of bytes read, 0 at the end of output (end of
    // file or `EIO`), or the error (`EAGAIN` when non-blocking and empty).
    std::expected<std::size_t, IoError> read(std::span<char> buffer) const;
    std::expected<void, IoError> write_all(std::string_view bytes,
                                           std::chrono::milliseconds writable_timeout = kWritableTimeout) const {
        return pty::write_all(fd_.get(), bytes, writable_timeout);
    }

private:
    UniqueFd fd_;
};

struct PtyPair {
    PtyMaster master;
    PtySlave slave;
};

std::expected<PtyPair, PtyError> open_pty_pair();

// `TIOCSWINSZ` on any terminal descriptor.
std::expected<void, PtyError> set_window_size(int fd, std::uint16_t cols, std::uint16_t rows);

}  // namespace zenk::pty

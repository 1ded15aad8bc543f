/*
 * Opens pseudo-terminal pairs, copies their descriptors, sets the window size and reads output.
 * open_pty_pair opens the master, grants and unlocks it, and only then opens the slave through it.
 * Each descriptor created here is close-on-exec from the start, so there is no moment in which a
 * program started by another thread could inherit it.
 */
#include "zenk/pty/pty_pair.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace zenk::pty {

namespace {

std::expected<UniqueFd, IoError> clone_fd(int fd) {
    // The copy gets the lowest free number from 3 up, so it cannot land on standard input, output
    // or error even when one of those is closed.
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) return std::unexpected(IoError::last_os_error());
    return UniqueFd(copy);
}

// The slave side of `master`, opened close-on-exec and without becoming
// anyone's controlling terminal. TIOCGPTPEER opens it without a path lookup.
std::expected<UniqueFd, int> open_slave(int master) {
    int slave = ::ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave >= 0) return UniqueFd(slave);
    // These two errors are taken to mean that the kernel does not know the request, and lead to
    // opening by name. Others, such as EMFILE, are returned at once.
    if (errno != EINVAL && errno != ENOTTY) return std::unexpected(errno);
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0) return std::unexpected(errno);
    slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) return std::unexpected(errno);
    return UniqueFd(slave);
}

}  // namespace

std::expected<void, PtyError> set_window_size(int fd, std::uint16_t cols, std::uint16_t rows) {
    // The pixel fields stay zero. When the size changes, the kernel sends SIGWINCH to the
    // terminal's foreground group.
    winsize size{};
    size.ws_row = rows;
    size.ws_col = cols;
    if (::ioctl(fd, TIOCSWINSZ, &size) < 0) return std::unexpected(PtyError::os(errno));
    return {};
}

std::expected<PtySlave, PtyError> PtySlave::try_clone() const {
    auto copy = clone_fd(fd());
    if (!copy) return std::unexpected(PtyError::spawn(copy.error()));
    return PtySlave(std::move(*copy));
}

std::expected<void, PtyError> PtyMaster::resize(std::uint16_t cols, std::uint16_t rows) const {
    return set_window_size(fd(), cols, rows);
}

std::expected<PtyMaster, PtyError> PtyMaster::try_clone() const {
    auto copy = clone_fd(fd());
    if (!copy) return std::unexpected(PtyError::spawn(copy.error()));
    return PtyMaster(std::move(*copy));
}

std::expected<void, PtyError> PtyIo::resize(std::uint16_t cols, std::uint16_t rows) const {
    return set_window_size(fd_.get(), cols, rows);
}

std::expected<std::size_t, IoError> PtyIo::read(std::span<char> buffer) const {
    ssize_t count = ::read(fd_.get(), buffer.data(), buffer.size());
    if (count < 0) {
        // Linux reports EIO on a master once the slave side is closed, so it becomes 0, the usual
        // end of output. EAGAIN on a non-blocking master stays an error, which keeps "nothing yet"
        // apart from "finished".
        if (errno == EIO) return 0;
        return std::unexpected(IoError::last_os_error());
    }
    return static_cast<std::size_t>(count);
}

std::expected<PtyPair, PtyError> open_pty_pair() {
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master) return std::unexpected(PtyError::os(errno));
    // A slave that is still locked cannot be opened, so this has to come before open_slave.
    if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
        return std::unexpected(PtyError::os(errno));
    }
    auto slave = open_slave(master.get());
    if (!slave) return std::unexpected(PtyError::os(slave.error()));
    return PtyPair{PtyMaster(std::move(master)), PtySlave(std::move(*slave))};
}

}  // namespace zenk::pty

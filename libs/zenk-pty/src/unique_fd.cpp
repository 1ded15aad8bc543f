#include "zenk/pty/unique_fd.hpp"

#include <unistd.h>

namespace zenk::pty {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        reset(other.release());
    }
    return *this;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) {
        // Linux releases the descriptor even when close reports EINTR, so
        // retrying could close a number another thread just received.
        ::close(fd_);
    }
    fd_ = fd;
}

}  // namespace zenk::pty

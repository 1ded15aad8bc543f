/*
 * Closes the old descriptor on replacement, unless the new one has the same number.
 */
#include "zenk/os/unique_fd.hpp"

#include <unistd.h>

namespace zenk::os {

void UniqueFd::reset(int fd) {
    if (fd_ >= 0 && fd_ != fd) {
        ::close(fd_);
    }
    fd_ = fd;
}

}  // namespace zenk::os

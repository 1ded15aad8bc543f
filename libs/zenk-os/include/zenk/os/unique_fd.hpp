// UniqueFd: sole owner of one file descriptor, closed when the owner goes.
//
// Move-only; -1 means "no descriptor". Not thread-safe (one owner).
#pragma once

#include <utility>

namespace zenk::os {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.fd_, -1));
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    // Gives up ownership without closing.
    int release() { return std::exchange(fd_, -1); }
    // Closes the current descriptor (errors ignored) and owns `fd` instead.
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

}  // namespace zenk::os

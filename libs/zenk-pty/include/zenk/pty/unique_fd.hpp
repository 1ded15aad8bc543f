// UniqueFd: sole owner of one file descriptor, closed when the owner goes.
//
// Movable, not copyable. `release()` hands the descriptor to another owner
// (for example a runtime's stream descriptor) without closing it.
//
// Thread-safety: external synchronization required; the descriptor itself
// may be used from any thread.
#pragma once

namespace zenk::pty {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }

    // Gives up ownership; the owner is empty afterwards.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor held, if any, and takes `fd`.
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

}  // namespace zenk::pty

// ReapedChild: a child process that is never left behind. Unless it was
// waited for (`mark_reaped`), dropping it kills the child and reaps it, so a
// task that is abandoned with its command still running (its client went
// away, the runtime shut down) takes the command with it.
//
// Thread-safety: one owner.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <utility>

namespace zenk::server {

class ReapedChild {
public:
    explicit ReapedChild(pid_t pid) : pid_(pid) {}
    ReapedChild(ReapedChild&& other) noexcept : pid_(std::exchange(other.pid_, 0)) {}
    ReapedChild& operator=(ReapedChild&&) = delete;
    ~ReapedChild() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    }

    pid_t pid() const { return pid_; }
    void mark_reaped() { pid_ = 0; }
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_;
};

}  // namespace zenk::server

/*
 * Starts a child with its output and error streams on two pipes, collects both until end of file,
 * then reaps it and returns the wait status with the bytes. The parent has to drop its write ends
 * once the child has them, read both pipes side by side so that neither fills up and stalls the
 * child, and wait last.
 */
#include "captured_run.hpp"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "corvane/child_spawn.hpp"
#include "zenk/pty/unique_fd.hpp"

namespace corvane::doctor {

namespace {

class Pipe {
public:
    Pipe() {
        if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
    }
    // Closes whatever is still open, so early returns need no cleanup; -1 marks a closed end and
    // makes a second close do nothing.
    ~Pipe() {
        close_read();
        close_write();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool ok() const { return fds_[0] >= 0; }
    int read_end() const { return fds_[0]; }
    int write_end() const { return fds_[1]; }
    void close_read() {
        if (fds_[0] >= 0) ::close(fds_[0]);
        fds_[0] = -1;
    }
    void close_write() {
        if (fds_[1] >= 0) ::close(fds_[1]);
        fds_[1] = -1;
    }

private:
    int fds_[2];
};

}  // namespace

std::expected<CapturedRun, int> run_captured(const std::vector<std::string>& argv) {
    Pipe out, err;
    if (!out.ok() || !err.ok()) return std::unexpected(errno);

    zenk::pty::UniqueFd null_input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!null_input) return std::unexpected(errno);
    ChildLaunch launch;
    launch.argv = argv;
    launch.stdio[0] = null_input.get();
    launch.stdio[1] = out.write_end();
    launch.stdio[2] = err.write_end();
    auto pid = spawn_child(launch);
    if (!pid) return std::unexpected(pid.error());
    // With a write end still open here, the read loop would not see end of file even after the
    // child had ended.
    out.close_write();
    err.close_write();

    CapturedRun run;
    Pipe* pipes[2] = {&out, &err};
    std::string* sinks[2] = {&run.out, &run.err};
    while (out.read_end() >= 0 || err.read_end() >= 0) {
        // poll skips an entry whose descriptor is -1 and leaves its revents at 0, so a finished
        // pipe can stay in the array while the other is read.
        pollfd fds[2] = {{out.read_end(), POLLIN, 0}, {err.read_end(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                pipes[i]->close_read();
            }
        }
    }
    auto status = wait_for_child(*pid);
    if (!status) return std::unexpected(status.error());
    run.wait_status = *status;
    return run;
}

}  // namespace corvane::doctor

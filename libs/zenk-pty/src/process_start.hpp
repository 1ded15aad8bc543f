// Starting a process with our own vfork and exec.
//
// Everything the child needs (argument vector, environment, the program
// paths to try, the working directory) is built before `vfork`; between
// `vfork` and `exec` the child makes only async-signal-safe calls and
// writes no memory of the parent's. A failure
// there is sent to the parent as the `errno` value over a close-on-exec pipe,
// which `exec` closes on success, so the parent learns of every failure of
// the start (a missing program, a bad directory, a terminal that cannot be
// made controlling) from the start call itself.
//
// A program without a slash is looked up in the PATH of the child's own
// environment ("/bin:/usr/bin" when it has none), as `execvp` would do in
// the child.
#pragma once

#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zenk/pty/pty_error.hpp"

namespace zenk::pty::detail {

struct ProcessSpec {
    std::string program;
    std::optional<std::string> arg0;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;  // applied in order, later wins
    bool env_clear = false;
    std::optional<std::string> cwd;
};

// What the child does besides exec.
struct ChildSetup {
    int stdio[3] = {-1, -1, -1};  // descriptors to become 0, 1 and 2; -1 keeps the parent's
    int close_fd = -1;            // closed before the new session (the pseudo-terminal master)
    bool new_session = false;     // setsid, descriptor 0 as controlling terminal, own group in front
    bool own_group = false;       // a process group of its own (the child's pid), in the server's session
};

class ExecImage {
public:
    static std::expected<ExecImage, IoError> build(const ProcessSpec& spec);

    const std::vector<char*>& argv() const { return argv_ptrs_; }
    const std::vector<char*>& envp() const { return env_ptrs_; }
    const std::vector<std::string>& candidates() const { return candidates_; }
    const std::optional<std::string>& cwd() const { return cwd_; }

private:
    std::vector<std::string> argv_;
    std::vector<char*> argv_ptrs_;
    std::vector<std::string> env_;
    std::vector<char*> env_ptrs_;
    std::vector<std::string> candidates_;
    std::optional<std::string> cwd_;
};

std::expected<pid_t, IoError> start_process(const ExecImage& image, const ChildSetup& setup);

// Default dispositions for SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1 and
// SIGUSR2, in this order; the first failure's errno, else 0. Async-signal-safe.
int reset_child_signal_dispositions() noexcept;

}  // namespace zenk::pty::detail

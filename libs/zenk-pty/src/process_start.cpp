#include "process_start.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string_view>
#include <unordered_map>

#include "zenk/pty/descriptor_limit.hpp"

extern char** environ;

namespace zenk::pty {

namespace {

// The limit children get back once the process raised its own; set once at
// start-up, before any child is started.
bool g_restore_child_limit = false;
struct rlimit g_child_limit {};

}  // namespace

std::expected<std::uint64_t, IoError> raise_descriptor_limit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::unexpected(IoError::last_os_error());
    if (limit.rlim_cur == limit.rlim_max) return static_cast<std::uint64_t>(limit.rlim_cur);
    const struct rlimit before = limit;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::unexpected(IoError::last_os_error());
    g_child_limit = before;
    g_restore_child_limit = true;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace zenk::pty

namespace zenk::pty::detail {

namespace {

constexpr std::string_view kDefaultPath = "/bin:/usr/bin";

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

IoError nul_error() { return IoError::custom(EINVAL, "nul byte found in provided data"); }

// Errors after which execvp tries the next PATH entry.
bool try_next_candidate(int err) {
    return err == ENOENT || err == ENOTDIR || err == ESTALE || err == ENODEV || err == ETIMEDOUT || err == EACCES;
}

// ---- Child side: async-signal-safe calls only ----------------------------

[[noreturn]] void fail_child(int errfd, int err) noexcept {
    const char* bytes = reinterpret_cast<const char*>(&err);
    std::size_t left = sizeof err;
    while (left > 0) {
        ssize_t n = ::write(errfd, bytes, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes += n;
        left -= static_cast<std::size_t>(n);
    }
    ::_exit(127);
}

int set_default(int signal) noexcept {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    return ::sigaction(signal, &action, nullptr) == 0 ? 0 : errno;
}

[[noreturn]] void run_child(const ExecImage& image, const ChildSetup& setup, int errfd) noexcept {
    // Standard streams. A source already numbered 0..2 is first moved
    // above 2, so one dup2 cannot overwrite the source of a later one.
    int sources[3] = {setup.stdio[0], setup.stdio[1], setup.stdio[2]};
    for (int& source : sources) {
        if (source >= 0 && source <= 2) {
            int moved = ::fcntl(source, F_DUPFD_CLOEXEC, 3);
            if (moved < 0) fail_child(errfd, errno);
            for (int& other : sources) {
                if (&other != &source && other == source) other = moved;
            }
            source = moved;
        }
    }
    for (int target = 0; target < 3; ++target) {
        if (sources[target] >= 0 && ::dup2(sources[target], target) < 0) fail_child(errfd, errno);
    }
    if (image.cwd() && ::chdir(image.cwd()->c_str()) != 0) fail_child(errfd, errno);

    if (int err = set_default(SIGPIPE); err != 0) fail_child(errfd, err);
    if (int err = reset_child_signal_dispositions(); err != 0) fail_child(errfd, err);
    // Whatever else the server ignores stays ignored across exec; a child
    // expects every disposition at its default and nothing blocked.
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) (void)set_default(signal);
    }
    sigset_t empty;
    sigemptyset(&empty);
    if (::sigprocmask(SIG_SETMASK, &empty, nullptr) != 0) fail_child(errfd, errno);

    if (setup.close_fd >= 0) ::close(setup.close_fd);
    if (setup.own_group && ::setpgid(0, 0) < 0) fail_child(errfd, errno);
    if (setup.new_session) {
        if (::setsid() < 0) fail_child(errfd, errno);
        if (::ioctl(0, TIOCSCTTY, 0) < 0) fail_child(errfd, errno);
        if (::tcsetpgrp(0, ::getpid()) < 0) fail_child(errfd, errno);
    }
    if (g_restore_child_limit) (void)::setrlimit(RLIMIT_NOFILE, &g_child_limit);
    // The server opens everything close-on-exec; this also covers
    // descriptors that libraries opened without the flag.
    (void)::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);

    char* const* argv = image.argv().data();
    char* const* envp = image.envp().data();
    int err = ENOENT;
    bool denied = false;
    for (const std::string& path : image.candidates()) {
        ::execve(path.c_str(), argv, envp);
        err = errno;
        if (err == EACCES) denied = true;
        if (!try_next_candidate(err)) break;
    }
    if (denied && try_next_candidate(err)) err = EACCES;
    fail_child(errfd, err);
}

// The child borrows the parent's memory until it execs or exits (vfork):
// nothing of the parent's address space is copied, so starting a child costs
// the same in a small server and in one holding hundreds of panes. The
// calling thread waits meanwhile; the child writes only to its own stack
// frames (and errno) and allocates nothing. Every signal stays blocked
// across the call, so no handler of the parent can run on the borrowed
// memory: the child restores the defaults before it unblocks them.
//
// Kept apart so that no local of the caller lives across the vfork.
[[gnu::noinline]] pid_t start_child(const ExecImage& image, const ChildSetup& setup, int errfd) noexcept {
    pid_t pid = ::vfork();
    if (pid == 0) run_child(image, setup, errfd);
    return pid;
}

// Makes sure a descriptor is not one of 0..2, which the child overwrites.
std::expected<int, IoError> above_stdio(int fd) {
    if (fd > 2) return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int err = errno;
    ::close(fd);
    if (moved < 0) return std::unexpected(IoError::os(err));
    return moved;
}

}  // namespace

int reset_child_signal_dispositions() noexcept {
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2}) {
        if (int err = set_default(signal); err != 0) return err;
    }
    return 0;
}

std::expected<ExecImage, IoError> ExecImage::build(const ProcessSpec& spec) {
    ExecImage image;
    if (has_nul(spec.program) || (spec.arg0 && has_nul(*spec.arg0)) || (spec.cwd && has_nul(*spec.cwd))) {
        return std::unexpected(nul_error());
    }
    image.argv_.push_back(spec.arg0.value_or(spec.program));
    for (const auto& arg : spec.args) {
        if (has_nul(arg)) return std::unexpected(nul_error());
        image.argv_.push_back(arg);
    }

    // Composed environment: the server's (unless cleared), then the pairs;
    // a later pair of the same name replaces the earlier value in place.
    std::vector<std::pair<std::string, std::string>> env;
    std::unordered_map<std::string, std::size_t> index;
    auto put = [&](std::string name, std::string value) {
        auto [it, inserted] = index.try_emplace(name, env.size());
        if (inserted) {
            env.emplace_back(std::move(name), std::move(value));
        } else {
            env[it->second].second = std::move(value);
        }
    };
    if (!spec.env_clear && environ != nullptr) {
        for (char** entry = environ; *entry != nullptr; ++entry) {
            std::string_view text(*entry);
            auto eq = text.find('=', 1);
            if (eq == std::string_view::npos) continue;
            put(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
        }
    }
    for (const auto& [name, value] : spec.env) {
        if (has_nul(name) || has_nul(value)) return std::unexpected(nul_error());
        put(name, value);
    }
    std::string_view search_path = kDefaultPath;
    for (const auto& [name, value] : env) {
        image.env_.push_back(name + "=" + value);
        if (name == "PATH") search_path = value;
    }

    if (spec.program.find('/') != std::string::npos || spec.program.empty()) {
        image.candidates_.push_back(spec.program);
    } else {
        // An empty PATH entry means the working directory.
        std::size_t start = 0;
        for (;;) {
            auto end = search_path.find(':', start);
            std::string_view dir = search_path.substr(start, end == std::string_view::npos ? end : end - start);
            image.candidates_.push_back(dir.empty() ? spec.program : std::string(dir) + "/" + spec.program);
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }
    image.cwd_ = spec.cwd;

    for (auto& arg : image.argv_) image.argv_ptrs_.push_back(arg.data());
    image.argv_ptrs_.push_back(nullptr);
    for (auto& entry : image.env_) image.env_ptrs_.push_back(entry.data());
    image.env_ptrs_.push_back(nullptr);
    return image;
}

std::expected<pid_t, IoError> start_process(const ExecImage& image, const ChildSetup& setup) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(IoError::last_os_error());
    auto read_end = above_stdio(fds[0]);
    auto write_end = above_stdio(fds[1]);
    if (!read_end || !write_end) {
        if (read_end) ::close(*read_end);
        if (write_end) ::close(*write_end);
        return std::unexpected(!read_end ? read_end.error() : write_end.error());
    }

    sigset_t all, saved_mask;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &saved_mask);
    pid_t pid = start_child(image, setup, *write_end);
    int fork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
    ::close(*write_end);
    if (pid < 0) {
        ::close(*read_end);
        return std::unexpected(IoError::os(fork_error));
    }

    int child_error = 0;
    std::size_t received = 0;
    char* bytes = reinterpret_cast<char*>(&child_error);
    while (received < sizeof child_error) {
        ssize_t n = ::read(*read_end, bytes + received, sizeof child_error - received);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        received += static_cast<std::size_t>(n);
    }
    ::close(*read_end);
    if (received == 0) return pid;

    // The child failed before exec and exits at once: reap it here, since
    // nobody else knows of it.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(IoError::os(received == sizeof child_error ? child_error : EIO));
}

}  // namespace zenk::pty::detail

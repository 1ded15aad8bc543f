#include "zenk/os/daemon.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "zenk/os/signals.hpp"
#include "zenk/os/unique_fd.hpp"

extern char** environ;

namespace zenk::os::daemon {

namespace {

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

bool is_executable_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Resolved before forking: a PATH search after fork would allocate.
std::expected<std::string, std::error_code> resolve_program(const std::string& program) {
    if (program.empty()) {
        return std::unexpected(std::error_code(ENOENT, std::system_category()));
    }
    if (program.find('/') != std::string::npos) {
        return program;
    }
    const char* path_env = std::getenv("PATH");
    std::string_view search = path_env != nullptr ? path_env : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        std::size_t colon = search.find(':');
        std::string_view dir = search.substr(0, colon);
        std::string candidate = dir.empty() ? std::string(".") : std::string(dir);
        candidate += '/';
        candidate += program;
        if (is_executable_file(candidate)) {
            return candidate;
        }
        if (colon == std::string_view::npos) {
            break;
        }
        search.remove_prefix(colon + 1);
    }
    return std::unexpected(std::error_code(ENOENT, std::system_category()));
}

// Child side: one 32-bit record, ignoring failures (nobody to tell).
void report(int fd, std::int32_t value) {
    const char* p = reinterpret_cast<const char*>(&value);
    std::size_t left = sizeof value;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Parent side: a whole record, or nothing at end of file.
std::expected<std::optional<std::int32_t>, std::error_code> read_record(int fd) {
    std::int32_t value = 0;
    char* p = reinterpret_cast<char*>(&value);
    std::size_t got = 0;
    while (got < sizeof value) {
        ssize_t n = ::read(fd, p + got, sizeof value - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::unexpected(last_error());
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got < sizeof value) {
        return std::optional<std::int32_t>{};
    }
    return std::optional<std::int32_t>(value);
}

[[noreturn]] void run_daemon(const char* path, char* const* argv, int null_fd, int report_fd) {
    sigset_t empty;
    sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    if (!signals::reset_child_signal_dispositions() || ::dup2(null_fd, STDIN_FILENO) < 0 ||
        ::dup2(null_fd, STDOUT_FILENO) < 0 || ::dup2(null_fd, STDERR_FILENO) < 0) {
        report(report_fd, errno);
        ::_exit(127);
    }
    ::execve(path, argv, environ);
    report(report_fd, errno);
    ::_exit(127);
}

}  // namespace

std::expected<pid_t, std::error_code> spawn_hidden_daemon(const HiddenDaemonCommand& command) {
    auto path = resolve_program(command.program);
    if (!path) {
        return std::unexpected(path.error());
    }
    std::vector<std::string> strings;
    strings.reserve(command.args.size() + 1);
    strings.push_back(command.program);
    strings.insert(strings.end(), command.args.begin(), command.args.end());
    std::vector<char*> argv;
    argv.reserve(strings.size() + 1);
    for (std::string& s : strings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);

    UniqueFd null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!null_fd) {
        return std::unexpected(last_error());
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return std::unexpected(last_error());
    }
    UniqueFd read_end(fds[0]);
    UniqueFd write_end(fds[1]);

    pid_t intermediate = ::fork();
    if (intermediate < 0) {
        return std::unexpected(last_error());
    }
    if (intermediate == 0) {
        // Leads a new session and leaves at once: the daemon, its child, is
        // then nobody's child but init's (or a subreaper's).
        if (::setsid() < 0) {
            report(write_end.get(), -errno);
            ::_exit(1);
        }
        pid_t daemon = ::fork();
        if (daemon < 0) {
            report(write_end.get(), -errno);
            ::_exit(1);
        }
        if (daemon == 0) {
            run_daemon(path->c_str(), argv.data(), null_fd.get(), write_end.get());
        }
        report(write_end.get(), static_cast<std::int32_t>(daemon));
        ::_exit(0);
    }
    write_end.reset();

    int status = 0;
    while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
    }
    auto first = read_record(read_end.get());
    if (!first) {
        return std::unexpected(first.error());
    }
    if (!*first) {
        return std::unexpected(std::error_code(ECHILD, std::system_category()));
    }
    if (**first <= 0) {
        return std::unexpected(std::error_code(-**first, std::system_category()));
    }
    pid_t daemon = static_cast<pid_t>(**first);
    // The pipe closes on a successful exec; a record means exec failed.
    auto exec_error = read_record(read_end.get());
    if (!exec_error) {
        return std::unexpected(exec_error.error());
    }
    if (*exec_error) {
        return std::unexpected(std::error_code(**exec_error, std::system_category()));
    }
    return daemon;
}

}  // namespace zenk::os::daemon

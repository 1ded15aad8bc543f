#include "zenk/os/daemon.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "zenk/os/signals.hpp"
#include "zenk/pty/unique_fd.hpp"

extern char** environ;

namespace zenk::os::daemon {

using pty::UniqueFd;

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

// What the children report through the pipe. Each record is written with one
// write of at most PIPE_BUF bytes, so records of the two children never mix;
// their order is not fixed.
struct Report {
    enum Kind : std::int32_t { DaemonPid = 1, Failure = 2 };
    std::int32_t kind;
    std::int32_t value;
};

// Child side; failures are ignored (nobody left to tell).
void report(int fd, Report::Kind kind, std::int32_t value) {
    Report record{kind, value};
    while (::write(fd, &record, sizeof record) < 0 && errno == EINTR) {
    }
}

// Parent side: every record until both children have closed the pipe.
std::expected<std::vector<Report>, std::error_code> read_reports(int fd) {
    std::vector<Report> reports;
    Report record{};
    std::size_t got = 0;
    for (;;) {
        ssize_t n = ::read(fd, reinterpret_cast<char*>(&record) + got, sizeof record - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::unexpected(last_error());
        }
        if (n == 0) {
            return reports;
        }
        got += static_cast<std::size_t>(n);
        if (got == sizeof record) {
            reports.push_back(record);
            got = 0;
        }
    }
}

[[noreturn]] void run_daemon(const char* path, char* const* argv, int null_fd, int report_fd) {
    sigset_t empty;
    sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    if (!signals::reset_child_signal_dispositions() || ::dup2(null_fd, STDIN_FILENO) < 0 ||
        ::dup2(null_fd, STDOUT_FILENO) < 0 || ::dup2(null_fd, STDERR_FILENO) < 0) {
        report(report_fd, Report::Failure, errno);
        ::_exit(127);
    }
    // The server keeps nothing of its caller's: a descriptor left open here
    // (a pipe the caller's shell set up, say) would stay open for as long as
    // the server runs and keep whoever reads its other end waiting. Marked
    // close-on-exec rather than closed, so that the report pipe still tells
    // the caller why an exec failed.
    (void)::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(path, argv, environ);
    report(report_fd, Report::Failure, errno);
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
            report(write_end.get(), Report::Failure, errno);
            ::_exit(1);
        }
        pid_t daemon = ::fork();
        if (daemon < 0) {
            report(write_end.get(), Report::Failure, errno);
            ::_exit(1);
        }
        if (daemon == 0) {
            run_daemon(path->c_str(), argv.data(), null_fd.get(), write_end.get());
        }
        report(write_end.get(), Report::DaemonPid, static_cast<std::int32_t>(daemon));
        ::_exit(0);
    }
    write_end.reset();

    int status = 0;
    while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes once the intermediate child has left and the daemon
    // has executed its program (close-on-exec) or failed.
    auto reports = read_reports(read_end.get());
    if (!reports) {
        return std::unexpected(reports.error());
    }
    std::optional<pid_t> daemon;
    for (const Report& r : *reports) {
        if (r.kind == Report::Failure) {
            return std::unexpected(std::error_code(r.value, std::system_category()));
        }
        daemon = static_cast<pid_t>(r.value);
    }
    if (!daemon) {
        return std::unexpected(std::error_code(ECHILD, std::system_category()));
    }
    return *daemon;
}

}  // namespace zenk::os::daemon

/*
 * Makes sure that a server is running, then runs one command through the user's shell and returns
 * its exit status. The shell runs in a forked child, and a pipe carries back the reason when it
 * cannot be executed.
 */
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "zenk/cli/startup.hpp"

extern char** environ;

namespace zenk::cli {
namespace {

// Whether `shell` names the running executable itself; false whenever one
// of the files cannot be examined.
bool is_this_executable(const struct stat& shell) {
    struct stat self {};
    if (::stat("/proc/self/exe", &self) != 0) return false;
    // Device and inode together identify a file, so links to the executable under other names
    // match too.
    return self.st_dev == shell.st_dev && self.st_ino == shell.st_ino;
}

// The environment with SHELL replaced.
std::vector<std::string> environment_with_shell(const std::string& shell) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        // The six characters include the "=", so a variable such as SHELLOPTS is kept.
        if (std::strncmp(*entry, "SHELL=", 6) != 0) entries.emplace_back(*entry);
    }
    entries.push_back("SHELL=" + shell);
    return entries;
}

}  // namespace

// Accepts only an absolute path to a regular file with an execute bit that is not this program,
// which would otherwise start itself as the shell.
std::string choose_shell(const char* shell_env) {
    const std::string fallback = "/bin/sh";
    if (shell_env == nullptr || shell_env[0] != '/') return fallback;
    struct stat st {};
    if (::stat(shell_env, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0111) == 0) return fallback;
    if (is_this_executable(st)) return fallback;
    return shell_env;
}

Outcome run_shell_startup(const std::string& socket_path, StartupOptions options, const std::string& command,
                          bool login_shell) {
    {
        // The connection serves only to bring the server up; the inner scope ends it before the
        // fork, so the child does not inherit it.
        auto connection = connect_with_startserver(socket_path, std::move(options));
        if (!connection) return std::unexpected(std::move(connection).error());
    }

    const std::string shell = choose_shell(::getenv("SHELL"));
    const auto slash = shell.find_last_of('/');
    // "/bin/bash" gives "bash", and a login shell gets "-bash", the leading dash being how shells
    // recognise a login.
    std::string name = slash == std::string::npos || slash + 1 == shell.size() ? shell : shell.substr(slash + 1);
    if (login_shell) name = "-" + name;

    // Everything the child needs is prepared before fork.
    const std::vector<std::string> env = environment_with_shell(shell);
    // These pointers borrow from env, which must stay unchanged until execve.
    std::vector<char*> envp;
    for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    std::string dash_c = "-c";
    std::vector<char*> argv{name.data(), dash_c.data(), const_cast<char*>(command.c_str()), nullptr};

    // A pipe closed on exec tells the parent whether the exec failed, and why.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return fail("failed to execute shell-command startup using '" + shell + "': " + std::strerror(errno));
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        // Saved at once, because the close calls may change errno.
        const int err = errno;
        ::close(report[0]);
        ::close(report[1]);
        return fail("failed to execute shell-command startup using '" + shell + "': " + std::strerror(err));
    }
    if (pid == 0) {
        ::close(report[0]);
        ::execve(shell.c_str(), argv.data(), envp.data());
        const int err = errno;
        [[maybe_unused]] auto written = ::write(report[1], &err, sizeof err);
        ::_exit(127);
    }
    ::close(report[1]);
    // A successful exec closes the child's end and the read returns 0; a failed one delivers a
    // whole errno value. The parent's own write end must be closed first, or the read would never
    // end.
    int exec_errno = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &exec_errno, sizeof exec_errno);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Checked after waitpid, so the child is reaped in this case too.
    if (got == static_cast<ssize_t>(sizeof exec_errno)) {
        return fail("failed to execute shell-command startup using '" + shell + "': " + std::strerror(exec_errno));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Follows the shell convention: a child killed by signal 9 gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

}  // namespace zenk::cli

#include "corvane/inbox/agent_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zenk/text/os_error.hpp"

extern char** environ;

namespace corvane::inbox {
namespace {

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The environment with the command's removals and settings applied.
std::vector<std::string> child_environment(const PreparedCommand& command) {
    std::vector<std::string> out;
    auto changed = [&](std::string_view entry) {
        auto name = entry.substr(0, entry.find('='));
        for (const auto& removed : command.env_remove) {
            if (name == removed) return true;
        }
        for (const auto& [set, value] : command.env_set) {
            if (name == set) return true;
        }
        return false;
    };
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (!changed(*entry)) out.emplace_back(*entry);
    }
    for (const auto& [name, value] : command.env_set) out.push_back(name + "=" + value);
    return out;
}

}  // namespace

Result<std::unique_ptr<AgentProcess>> AgentProcess::start(const PreparedCommand& command) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return fail(zenk::text::os_error_message(errno));
    if (::pipe2(out, O_CLOEXEC) != 0) {
        int e = errno;
        ::close(in[0]);
        ::close(in[1]);
        return fail(zenk::text::os_error_message(e));
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        int e = errno;
        for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
        return fail(zenk::text::os_error_message(e));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    if (command.working_directory) {
        posix_spawn_file_actions_addchdir_np(&actions, command.working_directory->c_str());
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, sig);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    // A group of its own, so that stopping reaches the agent's helpers too.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> argv_text{command.program};
    argv_text.insert(argv_text.end(), command.args.begin(), command.args.end());
    std::vector<char*> argv;
    for (auto& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    auto env_text = child_environment(command);
    std::vector<char*> envp;
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    for (int fd : {in[0], out[1], err[1]}) ::close(fd);
    if (rc != 0) {
        for (int fd : {in[1], out[0], err[0]}) ::close(fd);
        return fail(zenk::text::os_error_message(rc));
    }
    std::unique_ptr<AgentProcess> process(new AgentProcess());
    process->pid_ = pid;
    process->stdin_fd_ = in[1];
    process->stdout_fd_ = out[0];
    process->stderr_fd_ = err[0];
    return process;
}

AgentProcess::~AgentProcess() {
    if (pid_ > 0 && !reaped_) (void)stop_group(std::chrono::milliseconds(500));
    close_fd(stdin_fd_);
    close_fd(stdout_fd_);
    close_fd(stderr_fd_);
}

void AgentProcess::close_stdin() { close_fd(stdin_fd_); }

int AgentProcess::take_stdout() { return std::exchange(stdout_fd_, -1); }

int AgentProcess::take_stderr() { return std::exchange(stderr_fd_, -1); }

Result<int> AgentProcess::wait() {
    if (reaped_) return status_;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) return fail(zenk::text::os_error_message(errno));
    }
    reaped_ = true;
    status_ = status;
    return status_;
}

Result<int> AgentProcess::stop_group(std::chrono::milliseconds grace) {
    if (reaped_) {
        // The leader is gone, but helpers may still hold the pipes.
        ::killpg(pid_, SIGKILL);
        return status_;
    }
    ::killpg(pid_, SIGHUP);
    auto deadline = std::chrono::steady_clock::now() + grace;
    for (;;) {
        int status = 0;
        pid_t got = ::waitpid(pid_, &status, WNOHANG);
        if (got == pid_) {
            reaped_ = true;
            status_ = status;
            break;
        }
        if (got < 0 && errno != EINTR) return fail(zenk::text::os_error_message(errno));
        if (std::chrono::steady_clock::now() >= deadline) {
            ::killpg(pid_, SIGKILL);
            return wait();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Whatever of the group ignored the hang-up goes now.
    ::killpg(pid_, SIGKILL);
    return status_;
}

}  // namespace corvane::inbox

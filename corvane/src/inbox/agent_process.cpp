/*
 * Starts an agent as a child in its own process group with its three standard streams on pipes,
 * and owns the parent's ends until they are closed or taken. wait() and stop_group() both store
 * the exit status and mark the child reaped; the destructor goes by that mark to decide whether
 * the group must still be stopped.
 */
#include "corvane/inbox/agent_process.hpp"

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "corvane/child_spawn.hpp"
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
    // Inherited entries whose name is removed or set are dropped, then the settings are appended,
    // so an old value cannot shadow a new one: PATH=/a with PATH set to /b leaves PATH=/b. A name
    // both removed and set ends up set.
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
        // Saved first, because close may overwrite errno.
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

    ChildLaunch launch;
    launch.argv.push_back(command.program);
    launch.argv.insert(launch.argv.end(), command.args.begin(), command.args.end());
    launch.environment = child_environment(command);
    launch.working_directory = command.working_directory;
    launch.stdio[0] = in[0];
    launch.stdio[1] = out[1];
    launch.stdio[2] = err[1];
    // A group of its own, so that stopping reaches the agent's helpers too.
    launch.own_group = true;
    auto pid = spawn_child(launch);
    // These ends are for the child and go whether or not the start worked; an out[1] or err[1]
    // left open here would keep readers from seeing end of file.
    for (int fd : {in[0], out[1], err[1]}) ::close(fd);
    if (!pid) {
        for (int fd : {in[1], out[0], err[0]}) ::close(fd);
        return fail(zenk::text::os_error_message(pid.error()));
    }
    std::unique_ptr<AgentProcess> process(new AgentProcess());
    process->pid_ = *pid;
    process->stdin_fd_ = in[1];
    process->stdout_fd_ = out[0];
    process->stderr_fd_ = err[0];
    return process;
}

AgentProcess::~AgentProcess() {
    if (pid_ > 0 && !reaped_) (void)stop_group(kChildStopGrace);
    close_fd(stdin_fd_);
    close_fd(stdout_fd_);
    close_fd(stderr_fd_);
}

void AgentProcess::close_stdin() { close_fd(stdin_fd_); }

// Hands the descriptor to the caller, who must close it. The member becomes -1, so the destructor
// leaves it alone and a second call gives -1.
int AgentProcess::take_stdout() { return std::exchange(stdout_fd_, -1); }

int AgentProcess::take_stderr() { return std::exchange(stderr_fd_, -1); }

Result<int> AgentProcess::wait() {
    // A child can be reaped just once, so later calls get the stored status.
    if (reaped_) return status_;
    auto status = wait_for_child(pid_);
    if (!status) return fail(zenk::text::os_error_message(status.error()));
    reaped_ = true;
    status_ = *status;
    return status_;
}

Result<int> AgentProcess::stop_group(std::chrono::milliseconds grace) {
    // Also when the leader is gone: helpers may still hold the pipes.
    auto status = stop_child_group(pid_, reaped_ ? std::optional<int>(status_) : std::nullopt, grace);
    if (!status) return fail(zenk::text::os_error_message(status.error()));
    reaped_ = true;
    status_ = *status;
    return status_;
}

}  // namespace corvane::inbox

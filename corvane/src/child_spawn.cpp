/*
 * Starts a child process with chosen stdio, signal state and process group, waits for it, or ends
 * its whole group after a grace period. Results are raw wait statuses, still to be decoded with
 * WIFEXITED and the like, or errno codes. stop_child_group signals by group id, so it relies on a
 * child launched with own_group.
 */
#include "corvane/child_spawn.hpp"

#include <cerrno>
#include <csignal>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvane {

std::expected<pid_t, int> spawn_child(const ChildLaunch& launch) {
    if (launch.argv.empty()) return std::unexpected(EINVAL);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int stream = 0; stream < 3; ++stream) {
        posix_spawn_file_actions_adddup2(&actions, launch.stdio[stream], stream);
    }
    if (launch.working_directory) {
        posix_spawn_file_actions_addchdir_np(&actions, launch.working_directory->c_str());
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Ignored signals and the blocked mask survive exec, so without this reset a parent that
    // ignores SIGPIPE would pass that on to the child.
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, sig);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (launch.own_group) {
        // Group 0 asks for a new group whose id is the child's own pid, the id killpg needs later.
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);

    std::vector<char*> argv;
    for (const auto& arg : launch.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // An absent environment means the parent's is inherited, while a present but empty one starts
    // the child with no variables.
    if (launch.environment) {
        for (const auto& entry : *launch.environment) envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
    }
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), launch.environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return std::unexpected(rc);
    return pid;
}

std::expected<int, int> wait_for_child(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(errno);
    }
    return status;
}

std::expected<int, int> stop_child_group(pid_t leader, std::optional<int> reaped, std::chrono::milliseconds grace) {
    // An already reaped leader cannot be waited for again, so only the rest of its group is dealt
    // with.
    if (reaped) {
        ::killpg(leader, SIGKILL);
        return *reaped;
    }
    ::killpg(leader, SIGHUP);
    auto deadline = std::chrono::steady_clock::now() + grace;
    for (;;) {
        int status = 0;
        pid_t got = ::waitpid(leader, &status, WNOHANG);
        if (got == leader) {
            // Whatever of the group ignored the hang-up goes now.
            ::killpg(leader, SIGKILL);
            return status;
        }
        if (got < 0 && errno != EINTR) {
            int error = errno;
            ::killpg(leader, SIGKILL);
            return std::unexpected(error);
        }
        // Tested after the poll, so even a zero grace period looks once for an exited leader.
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::killpg(leader, SIGKILL);
    return wait_for_child(leader);
}

}  // namespace corvane

/*
 * Runs zenk as a child process, gathers its stdout and stderr through two pipes and reaps it. The
 * server helpers build on that: the process id comes from a list-sessions command, and stopping a
 * server combines that id with kill-server and the process probes.
 */
#include "zenk_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "process_probe.hpp"

namespace corvane_test {

const char* zenk_test_binary() { return ZENK_TEST_BINARY; }

ZenkRun run_zenk(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    ZenkRun run;
    int out[2], err[2];
    // Close-on-exec keeps the pipe ends out of the new program; the copies dup2 makes on 1 and 2
    // lack the flag and survive.
    if (::pipe2(out, O_CLOEXEC) != 0) return run;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return run;
    }
    std::vector<std::string> argv_text{zenk_test_binary()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<std::string> env_text;
    for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
    // These point into the strings above, which must not change from here on. All of it is built
    // before the fork, because the child of a threaded process should not allocate.
    std::vector<char*> argv, envp;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    int fds[2] = {out[0], err[0]};
    std::string* sinks[2] = {&run.out, &run.err};
    // Both pipes are drained together, since a child blocked on a full stderr would never finish
    // its stdout. poll skips negative descriptors, so a closed pipe drops out.
    while (fds[0] >= 0 || fds[1] >= 0) {
        pollfd polled[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        if (::poll(polled, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up may come without POLLIN, so a read follows any event and sees the end of
            // file.
            if (fds[i] < 0 || polled[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = ::read(fds[i], buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i]);
                fds[i] = -1;
            }
        }
    }
    for (int fd : fds) {
        if (fd >= 0) ::close(fd);
    }
    int status = 0;
    if (pid > 0) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A child ended by SIGKILL (9) gives 137; a failed fork leaves -1.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return run;
}

int zenk_server_pid(const std::map<std::string, std::string>& env) {
    auto shown = run_zenk({"list-sessions", "-F", "#{pid}"}, env);
    if (shown.status != 0) return 0;
    // atoi stops at the first newline, so the first session's line decides, and empty output gives
    // 0.
    return std::atoi(shown.out.c_str());
}

bool stop_zenk_server(const std::map<std::string, std::string>& env, std::chrono::milliseconds deadline) {
    // Asked before kill-server, as a stopped server can no longer tell its id.
    int pid = zenk_server_pid(env);
    (void)run_zenk({"kill-server"}, env);
    if (pid <= 0) return true;
    if (wait_process_ended(pid, deadline)) return true;
    // A server that overstays the deadline is killed, but the result is still false so the caller
    // notices.
    kill_if_running(pid);
    return false;
}

}  // namespace corvane_test

// Child processes of the end-to-end benchmarks: a command run with its
// output thrown away, and a program on a pseudo-terminal of its own; the
// private environment their zenk servers run in, and the median and spread
// they report.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Makes a directory of its own under the temporary directory (`name`
// followed by the process id) and points the zenk servers and clients of
// this process at it: sockets, home, terminal type and shell; SIGPIPE is
// ignored, so a server that goes away ends a write with an error.
inline std::filesystem::path private_zenk_environment(const std::string& name) {
    std::signal(SIGPIPE, SIG_IGN);
    const auto dir = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("ZENK_TMPDIR", dir.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    setenv("TERM", "xterm-256color", 1);
    setenv("SHELL", "/bin/sh", 1);
    unsetenv("ZENK");
    return dir;
}

// Waits (10 s at most) until the server of this process's ZENK_TMPDIR has
// removed its socket.
inline void wait_for_server_gone() {
    const auto socket = std::filesystem::path(std::getenv("ZENK_TMPDIR")) / ("zenk-" + std::to_string(getuid())) / "default";
    for (int tries = 0; std::filesystem::exists(socket) && tries < 1000; ++tries) poll(nullptr, 0, 10);
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The spread of some samples: "min=... q1=... q3=... max=...".
inline std::string spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t last = values.size() - 1;
    char text[128];
    std::snprintf(text, sizeof text, "min=%.3f q1=%.3f q3=%.3f max=%.3f", values[0], values[last / 4],
                  values[last - last / 4], values[last]);
    return text;
}

// `samples` samples of each of two measures, taken in turn (the first measure
// first on even samples) so that a change in the machine's load falls on
// both alike. Nothing when a sample failed (a negative value).
template <class First, class Second>
std::optional<std::pair<std::vector<double>, std::vector<double>>> alternated_samples(int samples, First&& first,
                                                                                      Second&& second) {
    std::pair<std::vector<double>, std::vector<double>> taken;
    for (int i = 0; i < samples; ++i) {
        const bool first_first = i % 2 == 0;
        const double a = first_first ? first() : second();
        const double b = first_first ? second() : first();
        if (a < 0 || b < 0) return std::nullopt;
        taken.first.push_back(first_first ? a : b);
        taken.second.push_back(first_first ? b : a);
    }
    return taken;
}

// Kills the process and reaps it.
inline void stop(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Runs `binary` with `args`, standard input and output on /dev/null; its exit
// status, or -1 when it did not exit.
inline int run_quietly(const char* binary, const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(binary)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        execv(binary, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A program on a new pseudo-terminal (120x41 unless told); gives its pid and
// master.
inline pid_t spawn_on_pty(const std::vector<std::string>& argv, int& master, unsigned short columns = 120,
                          unsigned short rows = 41) {
    winsize size{rows, columns, 0, 0};
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

}  // namespace bench

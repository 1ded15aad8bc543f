#include "process_probe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

namespace corvane_test {

bool process_running(pid_t pid) {
    // Plain reads: a process that is reaped between the open and the read
    // fails the read with ESRCH, which a stream reports by throwing.
    std::string stat;
    int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[512];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) stat.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (n < 0) return false;
    // The state follows the command name, which is in parentheses and may
    // hold anything, so look after the last ")".
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    char state = stat[close + 2];
    return state != 'Z' && state != 'X';
}

bool wait_process_ended(pid_t pid, std::chrono::milliseconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (process_running(pid)) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::optional<pid_t> wait_pid_file(const std::filesystem::path& file, std::chrono::milliseconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        std::ifstream in(file);
        std::string line;
        // Only a whole line: the writer may not have finished it.
        if (std::getline(in, line) && !in.eof() && !line.empty()) {
            try {
                return static_cast<pid_t>(std::stol(line));
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void kill_if_running(pid_t pid) {
    if (pid > 0 && process_running(pid)) ::kill(pid, SIGKILL);
}

}  // namespace corvane_test

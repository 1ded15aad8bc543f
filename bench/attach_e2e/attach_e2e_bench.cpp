// End to end through the real binaries: a private server, a session whose
// pane program prints on request, and `zenk attach` on a pseudo-terminal.
//
// - latency: from the request to the pane's program (a line on a FIFO) to
//   the moment the printed line reaches the attached client's terminal,
//   median and 99th percentile over 10,000 single-line outputs;
// - throughput: `cat` of 100 MB in a pane with one attached client, until
//   the line printed after it shows on the client's terminal, against the
//   same `cat` on a raw pseudo-terminal.
//
// Prints "latency_us median=... p99=...", the two rates and "ratio ...".
#include "../common/bench_processes.hpp"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kLines = 10000;
constexpr std::size_t kBigBytes = 100u * 1024 * 1024;

int run_zenk(const std::vector<std::string>& args) { return bench::run_quietly(ZENK_BINARY, args); }

using bench::spawn_on_pty;

// Reads the master until `marker` is in what was read since the call (or
// the deadline passes); false on timeout or end.
bool read_until(int master, const std::string& marker, std::string& seen, Clock::time_point deadline) {
    char buffer[65536];
    while (seen.find(marker) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd fd{master, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) return false;
        // Keep only a tail long enough to hold a marker split across reads.
        seen.append(buffer, static_cast<std::size_t>(n));
        if (seen.size() > 1 << 20) seen.erase(0, seen.size() - 4096);
    }
    return true;
}

void stop(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

int main() {
    signal(SIGPIPE, SIG_IGN);
    const fs::path dir = fs::temp_directory_path() / ("zenk-attach-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    setenv("ZENK_TMPDIR", dir.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    setenv("TERM", "xterm-256color", 1);
    setenv("SHELL", "/bin/sh", 1);
    unsetenv("ZENK");

    const std::string requests = (dir / "requests").string();
    const std::string start = (dir / "start").string();
    const std::string big = (dir / "big").string();
    mkfifo(requests.c_str(), 0600);
    mkfifo(start.c_str(), 0600);
    {
        std::ofstream out(big, std::ios::binary);
        std::string line;
        for (int i = 0; i < 99; ++i) line += static_cast<char>('a' + i % 26);
        line += '\n';
        for (std::size_t written = 0; written < kBigBytes; written += line.size()) out << line;
    }

    // Latency: the pane prints "L<n>E" for every n read from the FIFO.
    const std::string printer = "exec 3<" + requests + "; while read -r n <&3; do printf 'L%sE\\n' \"$n\"; done";
    if (run_zenk({"new-session", "-d", "-s", "lat", "-x", "120", "-y", "40", printer}) != 0) {
        std::fprintf(stderr, "new-session failed\n");
        return 1;
    }
    int master = -1;
    pid_t client = spawn_on_pty({ZENK_BINARY, "attach", "-t", "lat"}, master);
    int fifo = open(requests.c_str(), O_WRONLY);
    std::vector<double> micros;
    micros.reserve(kLines);
    std::string seen;
    bool ok = true;
    for (int i = -20; i < kLines && ok; ++i) {  // the first twenty warm up
        seen.clear();
        const std::string request = std::to_string(i + 20) + "\n";
        const std::string marker = "L" + std::to_string(i + 20) + "E";
        auto t0 = Clock::now();
        if (write(fifo, request.data(), request.size()) != static_cast<ssize_t>(request.size())) ok = false;
        ok = ok && read_until(master, marker, seen, t0 + std::chrono::seconds(10));
        if (ok && i >= 0) micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    close(fifo);
    stop(client);
    close(master);
    if (!ok) {
        std::fprintf(stderr, "latency run stopped after %zu lines\n", micros.size());
        run_zenk({"kill-server"});
        return 1;
    }
    std::sort(micros.begin(), micros.end());
    std::printf("latency_us lines=%d median=%.0f p99=%.0f\n", kLines, micros[micros.size() / 2],
                micros[micros.size() * 99 / 100]);

    // Throughput: the pane waits for the start line, cats the file, then
    // prints a marker the client must show.
    const std::string catter = "read x <" + start + "; cat " + big + "; printf 'DONE-MARK\\n'; exec sleep 100000";
    run_zenk({"new-session", "-d", "-s", "cat", "-x", "120", "-y", "40", catter});
    client = spawn_on_pty({ZENK_BINARY, "attach", "-t", "cat"}, master);
    fifo = open(start.c_str(), O_WRONLY);
    seen.clear();
    auto t0 = Clock::now();
    ok = write(fifo, "go\n", 3) == 3 && read_until(master, "DONE-MARK", seen, t0 + std::chrono::minutes(5));
    const double zenk_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    close(fifo);
    stop(client);
    close(master);
    run_zenk({"kill-server"});

    // The same cat on a raw pseudo-terminal, read until it ends.
    pid_t raw = spawn_on_pty({"/bin/cat", big}, master);
    t0 = Clock::now();
    char buffer[65536];
    while (read(master, buffer, sizeof buffer) > 0) {
    }
    const double raw_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    waitpid(raw, nullptr, 0);
    close(master);
    fs::remove_all(dir);
    if (!ok) {
        std::fprintf(stderr, "throughput run did not finish\n");
        return 1;
    }
    const double mb = static_cast<double>(kBigBytes) / (1024.0 * 1024.0);
    std::printf("throughput_mb_s attached=%.1f raw=%.1f\n", mb / zenk_seconds, mb / raw_seconds);
    std::printf("ratio %.3f\n", raw_seconds / zenk_seconds);
    return 0;
}

// `cat` of 100 MB in a pane of a session with one `zenk attach` client on a
// pseudo-terminal, with monitor-activity on and monitor-silence 30, timed
// from the start of the cat until the pane's program has finished and (when
// the client follows the pane) the line printed after it shows on the
// client. Each case runs with the pane-alert callback (the server as it
// ships) and without it (ZENK_PANE_ALERTS=off), in the same run:
//
// - active: the cat runs in the client's followed pane;
// - inactive: the cat runs in a visible pane beside the followed one; only
//   the callback draws it, so its baseline draws nothing.
//
// Prints the seconds of each run and "ratio_<case> baseline/with", higher
// is better (1.0: the callback costs nothing).
#include "../common/bench_processes.hpp"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

constexpr std::size_t kBigBytes = 100u * 1024 * 1024;

int run_zenk(const std::vector<std::string>& args) { return bench::run_quietly(ZENK_BINARY, args); }

using bench::spawn_on_pty;
using bench::stop;

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

struct Paths {
    std::string start;
    std::string big;
    std::string done;
};

// One run; the seconds it took, or a negative number when it did not end.
double run_case(const Paths& paths, bool inactive, bool callback) {
    if (callback) {
        unsetenv("ZENK_PANE_ALERTS");
    } else {
        setenv("ZENK_PANE_ALERTS", "off", 1);
    }
    fs::remove(paths.done);
    const std::string catter = "read x <" + paths.start + "; cat " + paths.big + "; : >" + paths.done +
                               "; printf 'DONE-MARK\\n'; exec sleep 100000";
    run_zenk({"new-session", "-d", "-s", "cat", "-x", "120", "-y", "40", catter});
    run_zenk({"set-option", "-g", "-w", "monitor-activity", "on"});
    run_zenk({"set-option", "-g", "-w", "monitor-silence", "30"});
    if (inactive) run_zenk({"split-window", "-h", "-t", "cat", "exec sleep 100000"});
    int master = -1;
    pid_t client = spawn_on_pty({ZENK_BINARY, "attach", "-t", "cat"}, master);
    // The client's first frame before the clock starts.
    char buffer[65536];
    std::string seen;
    while (seen.find("[cat]") == std::string::npos) {
        pollfd fd{master, POLLIN, 0};
        if (poll(&fd, 1, 5000) <= 0) break;
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    int fifo = open(paths.start.c_str(), O_WRONLY);
    const auto t0 = Clock::now();
    const auto deadline = t0 + std::chrono::minutes(5);
    bool ok = write(fifo, "go\n", 3) == 3;
    bool marked = inactive;  // the followed pane shows nothing of the cat
    seen.clear();
    while (ok && (!marked || !exists(paths.done))) {
        if (Clock::now() > deadline) {
            ok = false;
            break;
        }
        pollfd fd{master, POLLIN, 0};
        if (poll(&fd, 1, 1) > 0) {
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) {
                ok = false;
                break;
            }
            seen.append(buffer, static_cast<std::size_t>(n));
            if (!marked && seen.find("DONE-MARK") != std::string::npos) marked = true;
            if (seen.size() > 1 << 20) seen.erase(0, seen.size() - 4096);
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    close(fifo);
    stop(client);
    close(master);
    run_zenk({"kill-server"});
    return ok ? seconds : -1.0;
}

}  // namespace

int main() {
    const fs::path dir = bench::private_zenk_environment("zenk-pane-alerts-bench");

    const Paths paths{(dir / "start").string(), (dir / "big").string(), (dir / "done").string()};
    mkfifo(paths.start.c_str(), 0600);
    {
        std::ofstream out(paths.big, std::ios::binary);
        std::string line;
        for (int i = 0; i < 99; ++i) line += static_cast<char>('a' + i % 26);
        line += '\n';
        for (std::size_t written = 0; written < kBigBytes; written += line.size()) out << line;
    }

    int status = 0;
    for (bool inactive : {false, true}) {
        const char* name = inactive ? "inactive" : "active";
        const double baseline = run_case(paths, inactive, false);
        const double with = run_case(paths, inactive, true);
        if (baseline < 0 || with < 0) {
            std::fprintf(stderr, "%s: a run did not finish\n", name);
            status = 1;
            continue;
        }
        std::printf("%s_seconds baseline=%.2f with_callback=%.2f\n", name, baseline, with);
        std::printf("ratio_%s %.3f\n", name, baseline / with);
    }
    fs::remove_all(dir);
    return status;
}

// Server CPU for one `split-window` as the server grows: two private servers
// side by side, one holding 10 panes and one holding 400, each asked in turn
// for one split-window (the new pane is killed again after the sample, so the
// count stays put). The cost is the server's own CPU time (all its threads,
// from its process CPU clock: the tick-grained utime and stime of
// /proc/<pid>/stat cannot resolve a single command) read before the command
// and after the client has its answer.
//
// Prints the median of each side over the alternated samples and
// "ratio <large/small>", for several rounds.
//
// Usage: pane_spawn_bench [zenk binary]   (default: the one built here)
#include "../common/bench_processes.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kSmall = 10;
constexpr int kLarge = 400;
constexpr int kSamples = 15;
constexpr int kRounds = 3;

// The pane program: no output, nothing to read.
const std::string kPaneProgram = "exec sleep 100000";

const char* g_zenk = ZENK_BINARY;

struct Server {
    std::string socket;
    pid_t pid = -1;
    clockid_t clock{};

    int run(std::vector<std::string> args) const {
        args.insert(args.begin(), {"-L", socket});
        return bench::run_quietly(g_zenk, args);
    }

    std::string output(const std::string& args) const {
        std::string command = std::string(g_zenk) + " -L " + socket + " " + args;
        std::string text;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[256];
            while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
            pclose(pipe);
        }
        return text;
    }

    double cpu_ms() const {
        timespec now{};
        clock_gettime(clock, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    }
};

// A server with `panes` panes: one session, a pane per window, in batches
// of commands per client run.
bool start_server(Server& server, int panes) {
    if (server.run({"new-session", "-d", "-s", "s", "-x", "120", "-y", "40", kPaneProgram}) != 0) return false;
    int made = 1;
    while (made < panes) {
        std::vector<std::string> args;
        for (int i = 0; i < 50 && made < panes; ++i, ++made) {
            if (!args.empty()) args.push_back(";");
            args.insert(args.end(), {"new-window", "-d", "-t", "s", kPaneProgram});
        }
        if (server.run(args) != 0) return false;
    }
    server.pid = std::atoi(server.output("list-sessions -F '#{pid}'").c_str());
    if (server.pid <= 0 || clock_getcpuclockid(server.pid, &server.clock) != 0) return false;
    const std::string count = server.output("list-panes -a -F x");
    return std::count(count.begin(), count.end(), '\n') == panes;
}

// The server CPU of one split-window in the session's first window; the new
// pane goes again afterwards.
double sample(const Server& server) {
    const double before = server.cpu_ms();
    if (server.run({"split-window", "-d", "-t", "s:0", kPaneProgram}) != 0) return -1;
    const double cost = server.cpu_ms() - before;
    server.run({"kill-pane", "-a", "-t", "s:0.0"});
    usleep(20000);  // the killed pane's end (hang-up, reaping) stays out of the next sample
    return cost;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) g_zenk = argv[1];
    const fs::path dir = bench::private_zenk_environment("zenk-spawn-bench");

    Server small{"small"};
    Server large{"large"};
    int status = 0;
    if (!start_server(small, kSmall) || !start_server(large, kLarge)) {
        std::fprintf(stderr, "could not start the servers\n");
        status = 1;
    }
    for (int round = 0; round < kRounds && status == 0; ++round) {
        const auto taken =
            bench::alternated_samples(kSamples, [&] { return sample(small); }, [&] { return sample(large); });
        if (!taken) {
            std::fprintf(stderr, "split-window failed\n");
            status = 1;
            break;
        }
        const double s = bench::median(taken->first);
        const double l = bench::median(taken->second);
        std::printf("split_window_server_cpu_ms panes=%d median=%.3f panes=%d median=%.3f ratio %.2f\n", kSmall, s,
                    kLarge, l, l / s);
    }
    small.run({"kill-server"});
    large.run({"kill-server"});
    fs::remove_all(dir);
    return status;
}

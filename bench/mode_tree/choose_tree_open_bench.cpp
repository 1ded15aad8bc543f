// Server CPU for opening the tree chooser on a large server, through the real
// zenk binary: a private server of 50 sessions of 10 windows (one pane
// each: 1,050 rows, all expanded) with a client attached on a
// pseudo-terminal, asked in turn for
//   - `choose-tree`: from before the command until the attached client has
//     the chooser drawn (its preview frame has arrived and the terminal has
//     gone quiet); the chooser is closed again (`q` typed) outside the
//     sample;
//   - `list-windows -a`, its output thrown away, as the reference, timed the
//     same way.
// The cost is the server's own CPU time (all its threads, from its process
// CPU clock: the tick-grained utime and stime of /proc/<pid>/stat cannot
// resolve a single command).
//
// Prints the median of each side over the alternated samples and
// "ratio <choose-tree/list-windows>", for several rounds.
//
// Usage: choose_tree_open_bench [zenk binary]   (default: the one built here)
#include "../common/bench_processes.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSessions = 50;
constexpr int kWindows = 10;
constexpr int kSamples = 15;
constexpr int kRounds = 3;
// The attached terminal is done drawing when nothing came for this long.
constexpr int kQuietMs = 40;

// The pane program: no output, nothing to read.
const std::string kPaneProgram = "exec sleep 100000";

const char* g_zenk = ZENK_BINARY;

int run(std::vector<std::string> args) {
    args.insert(args.begin(), {"-L", "chooser"});
    return bench::run_quietly(g_zenk, args);
}

std::string output(const std::string& args) {
    std::string command = std::string(g_zenk) + " -L chooser " + args;
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
        pclose(pipe);
    }
    return text;
}

struct Server {
    pid_t pid = -1;
    clockid_t clock{};
    int master = -1;
    pid_t client = -1;

    double cpu_ms() const {
        timespec now{};
        clock_gettime(clock, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    }
};

// Reads the attached terminal until `marker` has come (when given) and then
// nothing for kQuietMs; false when the marker did not come within 10 seconds
// or the terminal ended.
bool drain(const Server& server, const std::string& marker = {}) {
    std::string seen;
    bool found = marker.empty();
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    char buffer[65536];
    while (true) {
        pollfd fd{server.master, POLLIN, 0};
        const int ready = poll(&fd, 1, found ? kQuietMs : 100);
        if (ready == 0) {
            if (found) return true;
            if (Clock::now() > deadline) return false;
            continue;
        }
        const ssize_t n = read(server.master, buffer, sizeof buffer);
        if (n <= 0) return false;
        if (!found) {
            seen.append(buffer, static_cast<std::size_t>(n));
            found = seen.find(marker) != std::string::npos;
            if (seen.size() > 1 << 20) seen.erase(0, seen.size() - 4096);
        }
    }
}

bool start_server(Server& server) {
    // No periodic status redraw inside the samples.
    if (run({"new-session", "-d", "-s", "s0", "-x", "120", "-y", "40", kPaneProgram, ";", "set", "-g",
             "status-interval", "0"}) != 0) {
        return false;
    }
    for (int s = 0; s < kSessions; ++s) {
        std::vector<std::string> args;
        const std::string name = "s" + std::to_string(s);
        if (s > 0) args = {"new-session", "-d", "-s", name, "-x", "120", "-y", "40", kPaneProgram};
        for (int w = 1; w < kWindows; ++w) {
            if (!args.empty()) args.push_back(";");
            args.insert(args.end(), {"new-window", "-d", "-t", name, kPaneProgram});
        }
        if (run(args) != 0) return false;
    }
    server.pid = std::atoi(output("list-sessions -F '#{pid}' -f '#{==:#{session_name},s0}'").c_str());
    if (server.pid <= 0 || clock_getcpuclockid(server.pid, &server.clock) != 0) return false;
    const std::string windows = output("list-windows -a -F x");
    if (std::count(windows.begin(), windows.end(), '\n') != kSessions * kWindows) return false;
    server.client = bench::spawn_on_pty({g_zenk, "-L", "chooser", "attach", "-t", "s0"}, server.master);
    return drain(server, "s0");
}

// The server CPU of opening the chooser until it is drawn; closed again
// afterwards.
double sample_chooser(const Server& server) {
    const double before = server.cpu_ms();
    if (run({"choose-tree"}) != 0) return -1;
    if (!drain(server, "(sort: index)")) return -1;
    const double cost = server.cpu_ms() - before;
    if (write(server.master, "q", 1) != 1 || !drain(server)) return -1;
    return cost;
}

double sample_list(const Server& server) {
    const double before = server.cpu_ms();
    if (run({"list-windows", "-a"}) != 0) return -1;
    if (!drain(server)) return -1;
    return server.cpu_ms() - before;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) g_zenk = argv[1];
    const fs::path dir = bench::private_zenk_environment("zenk-chooser-bench");

    Server server;
    int status = 0;
    if (!start_server(server)) {
        std::fprintf(stderr, "could not start the server\n");
        status = 1;
    }
    for (int round = 0; round < kRounds && status == 0; ++round) {
        const auto taken = bench::alternated_samples(
            kSamples, [&] { return sample_chooser(server); }, [&] { return sample_list(server); });
        if (!taken) {
            std::fprintf(stderr, "a sample failed\n");
            status = 1;
            break;
        }
        const double c = bench::median(taken->first);
        const double l = bench::median(taken->second);
        std::printf("choose_tree_open_server_cpu_ms sessions=%d windows=%d choose-tree=%.3f list-windows-a=%.3f ratio %.2f\n",
                    kSessions, kWindows, c, l, c / l);
    }
    if (server.client > 0) {
        kill(server.client, SIGKILL);
        waitpid(server.client, nullptr, 0);
        close(server.master);
    }
    run({"kill-server"});
    fs::remove_all(dir);
    return status;
}

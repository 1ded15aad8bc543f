// What /proc tells of a running process for the end-to-end benchmarks: its
// threads' CPU time and context switches, its resident memory, and the zenk
// server of the benchmark's own ZENK_TMPDIR.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace bench {

// The entries of a directory of /proc; processes and threads that end while
// it is listed only end the list early.
inline std::vector<std::filesystem::path> proc_entries(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> paths;
    std::error_code error;
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        paths.push_back(it->path());
    }
    return paths;
}

// The server of this benchmark's ZENK_TMPDIR (found by its command line),
// or 0.
inline pid_t server_pid() {
    const std::string dir = std::getenv("ZENK_TMPDIR");
    for (const std::filesystem::path& entry : proc_entries("/proc")) {
        std::ifstream cmdline(entry / "cmdline", std::ios::binary);
        std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        if (args.find("--__internal-daemon") != std::string::npos && args.find(dir + "/") != std::string::npos) {
            return static_cast<pid_t>(std::stol(entry.filename().string()));
        }
    }
    return 0;
}

// Context switches (voluntary and not) of every thread of `pid` so far.
inline long long context_switches(pid_t pid) {
    long long total = 0;
    for (const std::filesystem::path& task : proc_entries("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream status(task / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                total += std::stoll(line.substr(line.find(':') + 1));
            }
        }
    }
    return total;
}

// The CPU time of every live thread of `pid` so far, in seconds, to the
// nanosecond (the scheduler's own count; the tick-based counts of
// /proc/PID/stat are too coarse for a few hundred keys).
inline double threads_cpu_seconds(pid_t pid) {
    unsigned long long total = 0;
    for (const std::filesystem::path& task : proc_entries("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream schedstat(task / "schedstat");
        unsigned long long running = 0;
        if (schedstat >> running) total += running;
    }
    return static_cast<double>(total) / 1e9;
}

// The resident memory of `pid` in KiB (VmRSS), or -1.
inline double resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(line.find(':') + 1));
    }
    return -1;
}

}  // namespace bench

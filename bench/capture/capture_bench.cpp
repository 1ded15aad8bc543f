// capture-pane of a long history against cat of the same bytes, each pair
// in one run:
//   - `zenk capture-pane -p -S -` of a pane holding 12,000 lines of 80
//     columns against `cat` of a file holding exactly what it prints (goal:
//     wall at most 1.3);
//   - the same with -e (colours on every line), for reference.
// Wall time covers the server's part of the work; the client's own CPU
// time (user and system, from wait4) is printed beside it. The two sides
// alternate (ours first, then cat first); ratios are those of the medians.
// Beside them, for the breakdown: has-session against cat (the start-up,
// connection and round-trip floor), and the server's part alone, in this
// process: the same history captured from an emulator fed the same text
// (median CPU time of a capture, with and without -e).
//
// Usage: capture_bench [pairs] [zenk binary] (default 60 pairs). Works in
// a fresh directory under TMPDIR (else /tmp) with its own server, and
// removes both. Given another zenk binary (say, of an earlier tree), it
// also runs each capture of this build against that one, on a server of
// its own, alternated the same way.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "zenk/core/capture/capture.hpp"
#include "zenk/core/input/terminal_screen.hpp"

#include "../common/bench_process_sample.hpp"
#include "../common/bench_processes.hpp"
#include "../common/bench_timing.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using Sample = bench::ProcessSample;
using bench::median;

std::vector<std::string> g_env;
fs::path g_dir;
std::string g_zenk = ZENK_PROGRAM;

// Runs `argv` with the bench's environment, its output to `out` (a file
// path; /dev/null when empty).
Sample run(const std::vector<std::string>& argv, const std::string& out = {}) {
    return bench::run_measured(argv, g_env, out);
}

std::string output_of(const std::vector<std::string>& argv) {
    const fs::path file = g_dir / "output";
    run(argv, file.string());
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void compare(const char* label, const std::vector<std::string>& ours, const std::vector<std::string>& other, int pairs,
             const char* goal) {
    for (int i = 0; i < 3; ++i) run(ours), run(other);
    std::vector<double> ours_cpu, other_cpu, ours_wall, other_wall;
    for (int i = 0; i < pairs; ++i) {
        Sample a, b;
        if (i % 2 == 0) {
            a = run(ours);
            b = run(other);
        } else {
            b = run(other);
            a = run(ours);
        }
        ours_cpu.push_back(a.cpu_ms), other_cpu.push_back(b.cpu_ms);
        ours_wall.push_back(a.wall_ms), other_wall.push_back(b.wall_ms);
    }
    std::printf("%-34s wall %7.2f ms vs %6.2f ms = %5.2fx (goal %s)   client CPU %6.2f ms vs %6.2f ms = %5.2fx\n",
                label, median(ours_wall), median(other_wall), median(ours_wall) / median(other_wall), goal,
                median(ours_cpu), median(other_cpu), median(ours_cpu) / median(other_cpu));
}

// A server of `zenk` on socket `label` (none: the default one) holding the
// text in the history of session "s"; false when it did not fill in time.
bool start_server(const std::string& zenk, const std::string& label, int lines) {
    std::vector<std::string> z = {zenk};
    if (!label.empty()) z.insert(z.end(), {"-L", label});
    const auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), z.begin(), z.end());
        return args;
    };
    run(with({"new-session", "-d", "-s", "keep"}));
    run(with({"set-option", "-g", "history-limit", "20000"}));
    run(with({"new-session", "-d", "-s", "s", "-x", "80", "-y", "24",
              "cat " + (g_dir / "text").string() + "; exec sleep 100000"}));
    // Waits (bounded) for the whole text to reach the history.
    for (int tries = 0; tries < 600; ++tries) {
        const std::string history = output_of(with({"display-message", "-p", "-t", "s", "#{history_size}"}));
        if (std::atoi(history.c_str()) >= lines - 23) return true;
        ::usleep(50'000);
    }
    std::fprintf(stderr, "the pane's history did not fill (%s)\n", zenk.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // At least one pair: the medians of no rounds are no figures.
    const int pairs = std::max(1, argc > 1 ? std::atoi(argv[1]) : 60);
    const std::string other = argc > 2 ? argv[2] : "";
    const char* tmp = std::getenv("TMPDIR");
    g_dir = fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") / ("zenk-capture-bench-" + std::to_string(::getpid()));
    fs::remove_all(g_dir);
    fs::create_directories(g_dir / "home");
    const char* path = std::getenv("PATH");
    g_env = {"HOME=" + (g_dir / "home").string(), "ZENK_TMPDIR=" + g_dir.string(), "TERM=xterm-256color",
             "LANG=C.UTF-8", "PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin")};

    // 12,000 lines of 80 columns, every fourth with a colour change.
    constexpr int kLines = 12'000;
    std::string text;
    for (int n = 0; n < kLines; ++n) {
        std::string line = "line " + std::to_string(n) + ":";
        while (line.size() < 80) line += " word" + std::to_string((n * 7 + line.size()) % 1000);
        line.resize(80);
        if (n % 4 == 0) line = "\x1b[32m" + line.substr(0, 40) + "\x1b[0m" + line.substr(40);
        text += line + "\r\n";
    }
    std::ofstream(g_dir / "text", std::ios::binary) << text;
    {
        zenk::core::TerminalScreen pane(80, 24, 20000);
        pane.feed(text);
        zenk::core::CaptureRange all;
        all.start_at_top = true;
        using zenk::core::RenderOptions;
        for (const bool styled : {false, true}) {
            const RenderOptions options{RenderOptions::kTrimSpaces | (styled ? RenderOptions::kEscapeSequences : 0)};
            std::size_t bytes = 0;
            const double ms = zenk::bench::median_cpu_of(
                41, [&] { bytes = pane.screen().capture_printed(all, options, SIZE_MAX).whole.size(); });
            std::printf("%-34s CPU  %7.3f ms for %zu bytes\n",
                        styled ? "the server's capture alone, -e" : "the server's capture alone", ms, bytes);
        }
    }
    const auto stop_and_clean = [&] {
        run({g_zenk, "kill-server"});
        if (!other.empty()) run({other, "-L", "other", "kill-server"});
        fs::remove_all(g_dir);
    };
    if (!start_server(g_zenk, "", kLines) || (!other.empty() && !start_server(other, "other", kLines))) {
        stop_and_clean();
        return 1;
    }
    // The floor: a command that connects, shakes hands and is answered in
    // a few bytes, against cat of the plain capture's bytes.
    {
        const std::string printed = output_of({g_zenk, "capture-pane", "-p", "-S", "-", "-t", "s"});
        std::ofstream(g_dir / "plain", std::ios::binary) << printed;
        compare("has-session / cat", {g_zenk, "has-session", "-t", "s"}, {"/bin/cat", (g_dir / "plain").string()},
                pairs, "-");
    }
    for (const bool styled : {false, true}) {
        std::vector<std::string> capture = {g_zenk, "capture-pane", "-p", "-S", "-", "-t", "s"};
        if (styled) capture.push_back("-e");
        const std::string printed = output_of(capture);
        const fs::path same = g_dir / (styled ? "styled" : "plain");
        std::ofstream(same, std::ios::binary) << printed;
        std::printf("capture-pane -p%s: %zu bytes\n", styled ? " -e" : "", printed.size());
        compare(styled ? "capture-pane -p -e -S - / cat" : "capture-pane -p -S - / cat", capture,
                {"/bin/cat", same.string()}, pairs, styled ? "-" : "<= 1.3");
        if (other.empty()) continue;
        // This build against another (an earlier tree), each on its own
        // server, with the same bytes printed.
        std::vector<std::string> theirs = capture;
        theirs[0] = other;
        theirs.insert(theirs.begin() + 1, {"-L", "other"});
        if (output_of(theirs) != printed) std::printf("  (the other build prints other bytes)\n");
        compare(styled ? "  -e: this build / the other" : "  this build / the other", capture, theirs, pairs, "-");
    }
    stop_and_clean();
    return 0;
}

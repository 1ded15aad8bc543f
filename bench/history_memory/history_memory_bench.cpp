// What a pane's history costs the server, measured on a running server from
// outside (its private anonymous memory, from /proc/PID/smaps_rollup):
//   - a pane holding 50,000 lines of 80 columns (history limit 50,000),
//     against the text's bytes (80 characters and a newline a line; goal:
//     at most 1.5);
//   - an idle 80x24 pane with 2,000 lines of 40 characters of history
//     (history limit 2,000), above the server with an idle pane (goal: at
//     most 0.4 MiB); several such panes are added and the growth is divided
//     among them, so one page more or less does not show;
//   - what a long history costs the work that does not read it: the
//     server's CPU time for a `display-message` and for a copy-mode key
//     drawn on an attached client, on the pane of 50,000 lines against the
//     same on a pane without history (goal: about the same).
// Beside each, the same output fed to an emulator in this process, as the
// heap it holds (the history and screen share of the server's figure; the
// rest is the pane's output ring, which keeps its last 1024 chunks, packed
// once the pane's output has gone quiet, and heap pages not given back).
//
// Usage: history_memory_bench [zenk program] (default: the optimized zenk of
// this tree). Works in a fresh directory under TMPDIR (else /tmp) with its
// own server, and removes both.

#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../common/bench_process_sample.hpp"
#include "../common/bench_processes.hpp"
#include "zenk/core/input/terminal_screen.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> g_env;
fs::path g_dir;
std::string g_zenk = ZENK_PROGRAM;

void run_zenk(std::vector<std::string> args, const std::string& out = {}) {
    args.insert(args.begin(), g_zenk);
    bench::run_measured(args, g_env, out);
}

std::string zenk_output(std::vector<std::string> args) {
    const fs::path file = g_dir / "output";
    run_zenk(std::move(args), file.string());
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A server value of a target, as a number.
long long server_number(const std::string& target, const std::string& format) {
    return std::atoll(zenk_output({"display-message", "-p", "-t", target, format}).c_str());
}

// The server's private anonymous memory in bytes.
std::size_t server_memory(long long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    std::size_t kib = 0;
    while (in >> key) {
        if (key == "Anonymous:") {
            in >> kib;
            return kib * 1024;
        }
        std::getline(in, key);
    }
    return 0;
}

// `count` lines of `width` columns (words of a build log and a line number),
// CR LF after each.
std::string text_lines(std::size_t count, std::size_t width) {
    static const char* const words[] = {"build", "src/main.cpp", "-Wall", "ok", "test_case", "value=42",
                                        "warning:", "path/to/file.hpp", "done", "x", "linking", "[3/88]"};
    std::string out;
    out.reserve(count * (width + 2));
    for (std::size_t n = 0; n < count; ++n) {
        std::string line = "line " + std::to_string(n) + ":";
        for (std::size_t w = n * 7; line.size() < width; ++w) {
            line += ' ';
            line += words[w % std::size(words)];
        }
        line.resize(width);
        out += line;
        out += "\r\n";
    }
    return out;
}

// A session `name` of one 80x24 pane that prints `file` and then waits;
// returns once its history holds `history` lines (false when it does not
// within a minute).
bool add_pane(const std::string& name, const fs::path& file, long long history) {
    std::string command = "exec sleep 100000";
    if (!file.empty()) command = "cat " + file.string() + "; " + command;
    run_zenk({"new-session", "-d", "-s", name, "-x", "80", "-y", "24", command});
    for (int tries = 0; tries < 1200; ++tries) {
        if (server_number(name, "#{history_size}") >= history) return true;
        ::usleep(50'000);
    }
    std::fprintf(stderr, "the history of %s did not fill\n", name.c_str());
    return false;
}

// The server's memory once it has settled: unchanged for two seconds, longer
// than a pane's output takes to settle after it stops (its chunks packed).
std::size_t settled_memory(long long pid) {
    std::size_t last = server_memory(pid);
    int unchanged = 0;
    for (int tries = 0; tries < 200 && unchanged < 20; ++tries) {
        ::usleep(100'000);
        const std::size_t now = server_memory(pid);
        unchanged = now == last ? unchanged + 1 : 0;
        last = now;
    }
    return last;
}

// Heap held by an emulator of this process after it took `output`.
std::size_t emulator_heap(std::uint16_t cols, std::uint16_t rows, std::uint64_t history, const std::string& output) {
    malloc_trim(0);
    const std::size_t before = mallinfo2().uordblks;
    auto screen = std::make_unique<zenk::core::TerminalScreen>(cols, rows, history);
    for (std::size_t at = 0; at < output.size(); at += 4096) screen->feed(std::string_view(output).substr(at, 4096));
    malloc_trim(0);
    return mallinfo2().uordblks - before;
}

constexpr double kMiB = 1048576.0;

// The server's CPU time so far in milliseconds, all its threads.
double server_cpu_ms(long long pid) {
    double ns = 0;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(tasks, ec)) {
        std::ifstream in(task.path() / "schedstat");
        double on_cpu = 0;
        if (in >> on_cpu) ns += on_cpu;
    }
    return ns / 1e6;
}

constexpr int kRequests = 100;

// The server's CPU time per `display-message` on `target`.
double display_cost(long long pid, const std::string& target) {
    const double before = server_cpu_ms(pid);
    for (int i = 0; i < kRequests; ++i) run_zenk({"display-message", "-p", "-t", target, "x"});
    return (server_cpu_ms(pid) - before) / kRequests;
}

// The server's CPU time per copy-mode key on `session`'s pane, drawn on a
// client attached to it (80x25: the pane's 80x24 and a status line).
double copy_mode_key_cost(long long pid, const std::string& session) {
    for (const std::string& entry : g_env) {
        const auto equals = entry.find('=');
        ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
    int master = -1;
    const pid_t client = bench::spawn_on_pty({g_zenk, "attach", "-t", session}, master, 80, 25);
    // The client's terminal is read all along, so it never waits to write.
    std::thread drain([master] {
        char buffer[65536];
        while (::read(master, buffer, sizeof buffer) > 0) {
        }
    });
    for (int tries = 0; tries < 200 && std::atoi(zenk_output({"display-message", "-p", "-t", session,
                                                              "#{session_attached}"}).c_str()) == 0; ++tries) {
        ::usleep(20'000);
    }
    run_zenk({"copy-mode", "-t", session});
    const double before = server_cpu_ms(pid);
    for (int i = 0; i < kRequests; ++i) run_zenk({"send-keys", "-X", "-t", session, i % 2 == 0 ? "cursor-up" : "cursor-down"});
    const double cost = (server_cpu_ms(pid) - before) / kRequests;
    run_zenk({"send-keys", "-X", "-t", session, "cancel"});
    ::kill(client, SIGTERM);
    ::waitpid(client, nullptr, 0);
    ::close(master);
    drain.join();
    return cost;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) g_zenk = argv[1];
    const char* tmp = std::getenv("TMPDIR");
    g_dir = fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") /
            ("zenk-history-memory-bench-" + std::to_string(::getpid()));
    fs::remove_all(g_dir);
    fs::create_directories(g_dir / "home");
    const char* path = std::getenv("PATH");
    g_env = {"HOME=" + (g_dir / "home").string(), "ZENK_TMPDIR=" + g_dir.string(), "TERM=xterm-256color",
             "LANG=C.UTF-8", "SHELL=/bin/sh", "PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin")};

    constexpr std::size_t kLongLines = 50'000;
    constexpr std::size_t kShortLines = 2'000;
    constexpr int kShortPanes = 8;
    const std::string long_text = text_lines(kLongLines + 24, 80);
    const std::string short_text = text_lines(kShortLines + 24, 40);
    std::ofstream(g_dir / "long", std::ios::binary) << long_text;
    std::ofstream(g_dir / "short", std::ios::binary) << short_text;

    run_zenk({"new-session", "-d", "-s", "keep", "-x", "80", "-y", "24", "exec sleep 100000"});
    const long long pid = server_number("keep", "#{pid}");
    bool filled = true;

    // Idle panes with short histories, above the server with idle panes.
    run_zenk({"set-option", "-g", "history-limit", std::to_string(kShortLines)});
    for (int i = 0; i < 2; ++i) filled &= add_pane("idle" + std::to_string(i), {}, 0);
    const std::size_t idle_base = settled_memory(pid);
    for (int i = 0; i < 2; ++i) filled &= add_pane("idle-more" + std::to_string(i), {}, 0);
    const std::size_t idle_more = settled_memory(pid);
    for (int i = 0; i < kShortPanes; ++i) filled &= add_pane("short" + std::to_string(i), g_dir / "short", kShortLines);
    const std::size_t short_panes = settled_memory(pid);

    // One pane with a long history.
    run_zenk({"set-option", "-g", "history-limit", std::to_string(kLongLines)});
    const std::size_t long_base = settled_memory(pid);
    filled &= add_pane("long", g_dir / "long", kLongLines);
    const std::size_t long_pane = settled_memory(pid);

    const double display_long = display_cost(pid, "long");
    const double display_idle = display_cost(pid, "idle0");
    const double key_long = copy_mode_key_cost(pid, "long");
    const double key_idle = copy_mode_key_cost(pid, "idle0");

    run_zenk({"kill-server"});
    fs::remove_all(g_dir);
    if (!filled) return 1;

    const double idle_pane = (static_cast<double>(idle_more) - static_cast<double>(idle_base)) / 2;
    const double short_pane = (static_cast<double>(short_panes) - static_cast<double>(idle_base)) / kShortPanes;
    const double long_text_bytes = static_cast<double>(kLongLines * 81);
    const double long_cost = static_cast<double>(long_pane) - static_cast<double>(long_base);
    std::printf("server memory, 80x24 pane with %zu lines of 80 columns: %.2f MiB for %.2f MiB of text = %.2fx "
                "(%.0f bytes a line; goal <= 1.5x)\n",
                kLongLines, long_cost / kMiB, long_text_bytes / kMiB, long_cost / long_text_bytes,
                long_cost / static_cast<double>(kLongLines));
    std::printf("server memory, idle 80x24 pane with %zu lines of 40 characters, above an idle pane: %.2f MiB "
                "(goal <= 0.4 MiB; mean of %d panes)\n",
                kShortLines, short_pane / kMiB, kShortPanes);
    std::printf("server memory, idle 80x24 pane without output: %.2f MiB\n", idle_pane / kMiB);
    const double long_heap = static_cast<double>(emulator_heap(80, 24, kLongLines, long_text));
    std::printf("emulator heap in process, the same %zu lines of 80 columns: %.2f MiB (%.0f bytes a line, %.2fx); "
                "the rest of the server's figure, %.2f MiB, is the output ring's chunks (packed once the pane went "
                "quiet), the pane's other state and heap pages not given back (less than 0 when the pane reused "
                "heap freed before it)\n",
                kLongLines, long_heap / kMiB, long_heap / kLongLines, long_heap / long_text_bytes,
                (long_cost - long_heap) / kMiB);
    std::printf("emulator heap in process, the same %zu lines of 40 characters: %.2f MiB\n", kShortLines,
                emulator_heap(80, 24, kShortLines, short_text) / kMiB);
    std::printf("server CPU of display-message, pane of %zu lines / pane without history: %.3f / %.3f ms = %.2fx\n",
                kLongLines, display_long, display_idle, display_long / display_idle);
    std::printf("server CPU of a copy-mode key on an attached client, pane of %zu lines / without history: "
                "%.3f / %.3f ms = %.2fx\n",
                kLongLines, key_long, key_idle, key_long / key_idle);
    return 0;
}

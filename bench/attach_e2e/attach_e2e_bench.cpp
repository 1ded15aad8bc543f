// End to end through the real binaries: a private server, a session whose
// pane program prints on request, and `zenk attach` on a pseudo-terminal.
//
// - latency: from the request to the pane's program (a line on a FIFO) to
//   the moment the printed line reaches the attached client's terminal,
//   median and 99th percentile over 10,000 single-line outputs;
// - throughput: `cat` of 100 MB in a pane with one attached client against
//   the same `cat` on a bare pseudo-terminal, in alternated pairs after one
//   uncounted run of each. One server, session and client serve every run,
//   so each starts from the same state, and both sides are read by the same
//   loop (poll, then a read of at most 64 KiB). Two times are taken on the
//   pane's side: until `cat` itself has ended (the pane's program tells on a
//   FIFO), and until the line printed after it shows on the client's
//   terminal.
//
// The server's CPU time over each pane run is printed too: on a loaded
// machine it moves much less than the wall times. So are the attached
// client's CPU time, the bytes it wrote to its terminal and the server's
// context switches, the other costs of the pane's side; the CPU time of
// `cat` on either side (on the pane's, as the pane's shell tells it with
// `times`, in ticks of 10 ms), which grows when its terminal is drained
// late; and the CPU time of the bare side's reading loop, what taking the
// bytes off a pseudo-terminal costs by itself, the part of the server's
// time that no emulator work can remove.
//
// Prints "latency_us median=... p99=...", the rates of the median pair,
// the spread of the bare and attached times, "cat_ratio" (bare time over
// the time `cat` took in the pane) and "ratio" (bare time over the time
// until the attached client showed the end), each the median over the
// pairs with its spread (least, quartiles, most), and the ratio of the
// summed times of all pairs. `attach_e2e_bench
// throughput [pairs]` skips the latency run (pairs: 20 by default, half of
// them with the bare terminal first); `throughput [pairs] [zenk]` runs a
// second server from another zenk binary (an older build, to compare) with
// a pane of its own in every pair too, and prints its figures from the same
// pairs and its server's CPU time beside this one's, pair by pair.
//
// `attach_e2e_bench keys [count]` measures a keystroke instead, with
// `stty raw -echo; exec cat` as the program:
// - echo latency: a key typed on an attached client until its echo shows on
//   the client's terminal, against the same typed on a bare pseudo-terminal
//   running the same program; the sides alternate key by key (count keys
//   each, 200 by default); prints the medians and their ratio. By default a
//   key follows the echo of the one before at once; `keys [count] [pause]`
//   waits pause milliseconds before each pair instead, as a typist does
//   (each key is then a burst of output of its own for the server);
//   `keys [count] [pause] named` gives the window a name by hand (no
//   automatic names, whose checks follow output, with the default options);
// - bytes written to the client's terminal per echoed key, with the client
//   at 80 and at 200 columns;
// - the server's and the attached client's CPU time per echoed key over the
//   latency run (their threads' running time: on a machine where the
//   processes of a key share one processor, the time of each is a part of
//   the echo's), and the context switches per key of the server and of
//   the attached client (each a wake-up, a cost of its own on a virtual
//   machine);
// - the status line with nothing changing (status-interval 1, fixed
//   status-left and status-right): bytes per second to the client, and the
//   server's wake-ups (context switches) per second with the status line
//   off.
#include "../common/bench_proc_figures.hpp"
#include "../common/bench_processes.hpp"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kLines = 10000;
constexpr std::size_t kBigBytes = 100u * 1024 * 1024;

// ZENK_BENCH_BINARY runs another build of zenk (an older one, to compare);
// set but empty, it runs this build's, as when unset.
const char* zenk_binary() {
    const char* other = std::getenv("ZENK_BENCH_BINARY");
    return other != nullptr && *other != '\0' ? other : ZENK_BINARY;
}

int run_zenk(const std::vector<std::string>& args) { return bench::run_quietly(zenk_binary(), args); }

using bench::context_switches;
using bench::server_pid;
using bench::spawn_on_pty;
using bench::spread;
using bench::stop;
using bench::wait_for_server_gone;
using bench::threads_cpu_seconds;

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

// Everything the terminal has to give within `quiet` of silence (at most `limit`).
std::size_t drain(int master, std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    char buffer[65536];
    std::size_t total = 0;
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        pollfd fd{master, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(quiet.count())) <= 0) break;
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
    return total;
}

// What a terminal's reader does with a flood: reads the master as it
// becomes readable, 64 KiB at most at a time, and looks for `marker` in
// what came (an empty marker: reads to the end). Both sides of a pair are
// read by this same loop. `done_fd`, when not -1, is polled as well until
// it gives a line: the moment the pane's `cat` ended.
struct FloodRead {
    double cat_seconds = 0;     // until done_fd gave its line
    double shown_seconds = 0;   // until the marker (or the end) was read
    std::size_t bytes = 0;      // what was read from the master
    std::string done_text;      // what done_fd gave (its first read)
    bool ok = false;
};

FloodRead read_flood(int master, const std::string& marker, int done_fd, Clock::time_point t0) {
    FloodRead result;
    char buffer[65536];
    // Only the last few bytes of one read are kept for the next, so that a
    // marker split across two reads is still found.
    std::string tail;
    bool cat_ended = done_fd == -1;
    bool shown = false;
    const auto deadline = t0 + std::chrono::minutes(5);
    while (!(cat_ended && shown) && Clock::now() < deadline) {
        pollfd fds[2] = {{master, POLLIN, 0}, {done_fd, POLLIN, 0}};
        if (poll(fds, cat_ended ? 1 : 2, 1000) <= 0) continue;
        if (fds[0].revents != 0) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) {
                if (marker.empty()) {
                    shown = true;
                    result.shown_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
                }
                break;
            }
            result.bytes += static_cast<std::size_t>(n);
            if (!shown && !marker.empty()) {
                tail.append(buffer, static_cast<std::size_t>(n));
                if (tail.find(marker) != std::string::npos) {
                    shown = true;
                    result.shown_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
                }
                if (tail.size() >= marker.size()) tail.erase(0, tail.size() - (marker.size() - 1));
            }
        }
        if (!cat_ended && (fds[1].revents & POLLIN) != 0) {
            if (const ssize_t n = read(done_fd, buffer, sizeof buffer); n > 0) {
                cat_ended = true;
                result.cat_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
                result.done_text.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    result.ok = cat_ended && shown;
    if (done_fd == -1) result.cat_seconds = result.shown_seconds;
    return result;
}

// One attached client on a session whose pane cats the big file each time
// a line comes on `start`, tells the end of each cat on `done`, then prints
// a numbered marker. The server, the session and the client stay for every
// run, so each run starts from the same state: a pane whose history is
// already full.
// The server a PaneFlood talks to: its ZENK_TMPDIR and the zenk binary,
// set for the calls that start or stop it (empty: as the process has them).
struct ServerPlace {
    std::string tmpdir;
    std::string binary;
};

// Sets a place's environment for a scope and puts the old one back after.
class PlaceEnvironment {
public:
    explicit PlaceEnvironment(const ServerPlace& place) {
        if (!place.tmpdir.empty()) swap_in("ZENK_TMPDIR", place.tmpdir, tmpdir_);
        if (!place.binary.empty()) swap_in("ZENK_BENCH_BINARY", place.binary, binary_);
    }
    ~PlaceEnvironment() {
        restore("ZENK_TMPDIR", tmpdir_);
        restore("ZENK_BENCH_BINARY", binary_);
    }

private:
    using Saved = std::optional<std::optional<std::string>>;  // unset: nothing changed
    static void swap_in(const char* name, const std::string& value, Saved& saved) {
        const char* old = std::getenv(name);
        saved = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        setenv(name, value.c_str(), 1);
    }
    static void restore(const char* name, const Saved& saved) {
        if (!saved) return;
        if (*saved)
            setenv(name, (*saved)->c_str(), 1);
        else
            unsetenv(name);
    }
    Saved tmpdir_;
    Saved binary_;
};

class PaneFlood {
public:
    PaneFlood(const std::string& start, const std::string& done, const std::string& big, ServerPlace place = {})
        : start_(start), done_(done), place_(std::move(place)) {
        const PlaceEnvironment environment(place_);
        // `times` tells the end, and with it the CPU time of the shell's
        // children so far: what the pane's `cat` took is the growth from
        // one run to the next.
        const std::string catter = "n=0; while read x <" + start + "; do cat " + big + "; times >" + done +
                                   "; n=$((n+1)); printf 'DONE-MARK-%s.\\n' $n; done";
        if (run_zenk({"new-session", "-d", "-s", "flood", "-x", "120", "-y", "40", catter}) != 0) return;
        client_ = spawn_on_pty({zenk_binary(), "attach", "-t", "flood"}, master_);
        server_ = server_pid();
        // The first screen, before any run.
        drain(master_, std::chrono::milliseconds(300), std::chrono::seconds(5));
        ready_ = server_ != 0;
    }
    ~PaneFlood() {
        const PlaceEnvironment environment(place_);
        if (client_ > 0) stop(client_);
        if (master_ >= 0) close(master_);
        run_zenk({"kill-server"});
        wait_for_server_gone();
    }
    bool ready() const { return ready_; }

    struct Run {
        FloodRead read;
        double server_cpu = 0;         // the server's threads' running time over the run
        double client_cpu = 0;         // the attached client's over the run
        double cat_cpu = -1;           // the pane's cat's (user and system; 10 ms ticks), -1 unknown
        long long server_switches = 0; // the server's context switches over the run
    };

    Run run() {
        Run result;
        ++runs_;
        const double server_before = threads_cpu_seconds(server_);
        const double client_before = threads_cpu_seconds(client_);
        const long long switches_before = context_switches(server_);
        // Opened for reading first, without waiting, so the pane's write finds a reader.
        const int done_fd = open(done_.c_str(), O_RDONLY | O_NONBLOCK);
        const int fifo = open(start_.c_str(), O_WRONLY);
        const auto t0 = Clock::now();
        // Closed at once: the pane's next read of the FIFO must wait for the
        // next run's writer, not find this one and then its end.
        const bool started = write(fifo, "go\n", 3) == 3;
        close(fifo);
        if (started) result.read = read_flood(master_, "DONE-MARK-" + std::to_string(runs_) + ".", done_fd, t0);
        result.server_cpu = threads_cpu_seconds(server_) - server_before;
        result.client_cpu = threads_cpu_seconds(client_) - client_before;
        result.server_switches = context_switches(server_) - switches_before;
        // The rest of what `times` wrote, until it closed the FIFO.
        std::string text = result.read.done_text;
        char buffer[256];
        for (const auto until = Clock::now() + std::chrono::seconds(2); Clock::now() < until;) {
            pollfd fd{done_fd, POLLIN, 0};
            if (poll(&fd, 1, 100) <= 0) continue;
            const ssize_t n = read(done_fd, buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        close(done_fd);
        const double children = children_cpu_seconds(text);
        if (children >= 0 && children_cpu_ >= 0) result.cat_cpu = children - children_cpu_;
        children_cpu_ = children;
        return result;
    }

private:
    std::string start_;
    std::string done_;
    ServerPlace place_;
    int master_ = -1;
    pid_t client_ = -1;
    pid_t server_ = 0;
    int runs_ = 0;
    bool ready_ = false;
    double children_cpu_ = -1;  // what the last `times` told of the children

    // The children's user and system time from what `times` prints (its
    // second line, "0m1.230000s 0m0.450000s"); -1 when it is not there.
    static double children_cpu_seconds(const std::string& text) {
        const auto line = text.find('\n');
        if (line == std::string::npos) return -1;
        int user_minutes = 0;
        int system_minutes = 0;
        double user = 0;
        double system = 0;
        if (std::sscanf(text.c_str() + line + 1, "%dm%lfs %dm%lfs", &user_minutes, &user, &system_minutes, &system) != 4) {
            return -1;
        }
        return user_minutes * 60 + user + system_minutes * 60 + system;
    }
};

// The same cat on a bare pseudo-terminal, read by the same loop until it
// ends: the time (negative on failure), the CPU time `cat` took (user and
// system): it moves with the machine, not with the reader; and the CPU time
// of the reading loop itself, what a bare terminal pays to take the bytes
// off the pseudo-terminal (the floor of the server's own time).
struct RawRun {
    double seconds = -1;
    double cat_cpu = 0;
    double reader_cpu = 0;
};

double rusage_seconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

RawRun raw_cat(const std::string& big) {
    int master = -1;
    const pid_t raw = spawn_on_pty({"/bin/cat", big}, master);
    rusage self_before{};
    getrusage(RUSAGE_SELF, &self_before);
    const FloodRead read = read_flood(master, "", -1, Clock::now());
    rusage self_after{};
    getrusage(RUSAGE_SELF, &self_after);
    int status = 0;
    rusage usage{};
    wait4(raw, &status, 0, &usage);
    close(master);
    RawRun result;
    if (read.ok) result.seconds = read.shown_seconds;
    result.cat_cpu = rusage_seconds(usage);
    result.reader_cpu = rusage_seconds(self_after) - rusage_seconds(self_before);
    return result;
}

// Types `key` and reads until it is echoed; the time in microseconds (a
// negative time when it never came), and the bytes read on the way.
double type_and_wait(int master, char key, std::size_t& bytes) {
    std::string seen;
    const auto t0 = Clock::now();
    if (write(master, &key, 1) != 1) return -1;
    char buffer[65536];
    const auto deadline = t0 + std::chrono::seconds(10);
    while (seen.find(key) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return -1;
        pollfd fd{master, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) return -1;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    bytes += seen.size();
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// The echoing program of the keystroke measures.
const std::string kEchoProgram = "stty raw -echo; printf ready; exec cat";

// A session running the echoing program, with a client attached on a
// terminal of the given size once the program is ready; false on failure.
bool attach_echoing_session(const std::string& name, unsigned short columns, unsigned short rows, int& master,
                            pid_t& client, bool named = false) {
    std::vector<std::string> args{"new-session", "-d", "-s", name, "-x", std::to_string(columns),
                                  "-y", std::to_string(rows)};
    if (named) args.insert(args.end(), {"-n", "typing"});
    args.push_back(kEchoProgram);
    if (run_zenk(args) != 0) return false;
    client = spawn_on_pty({zenk_binary(), "attach", "-t", name}, master, columns, rows);
    std::string seen;
    if (!read_until(master, "ready", seen, Clock::now() + std::chrono::seconds(10))) return false;
    drain(master, std::chrono::milliseconds(300), std::chrono::seconds(5));
    return true;
}

// The line printed for the n-th latency request. The client draws only
// the cells that changed, and a new line lands on the row that held the
// one before it (the screen scrolls): lines of even and odd n differ in
// every column, so each shows on the client's terminal whole.
std::string latency_line(int n) {
    std::string line = n % 2 == 0 ? "L" : "M";
    for (const char digit : std::to_string(n)) line += n % 2 == 0 ? digit : static_cast<char>('a' + (digit - '0'));
    line += n % 2 == 0 ? "E" : "F";
    return line;
}

int keys_run(int count, int pause_ms, bool named) {
    // Latency and CPU, at 80x24, alternating with the bare terminal.
    int bare = -1;
    pid_t bare_pid = spawn_on_pty({"/bin/sh", "-c", kEchoProgram}, bare, 80, 24);
    std::string seen;
    if (!read_until(bare, "ready", seen, Clock::now() + std::chrono::seconds(10))) {
        std::fprintf(stderr, "the bare terminal's program did not start\n");
        return 1;
    }
    int master = -1;
    pid_t client = -1;
    if (!attach_echoing_session("keys", 80, 24, master, client, named)) {
        std::fprintf(stderr, "the attached session did not start\n");
        return 1;
    }
    const pid_t server = server_pid();
    std::vector<double> attached_us;
    std::vector<double> bare_us;
    std::size_t ignored = 0;
    double cpu_before = 0;
    double client_cpu_before = 0;
    long long server_switches_before = 0;
    long long client_switches_before = 0;
    for (int i = -20; i < count; ++i) {  // the first twenty warm up
        if (i == 0) {
            cpu_before = threads_cpu_seconds(server);
            client_cpu_before = threads_cpu_seconds(client);
            server_switches_before = context_switches(server);
            client_switches_before = context_switches(client);
        }
        const char key = static_cast<char>('a' + (i + 20) % 26);
        if (pause_ms > 0) poll(nullptr, 0, pause_ms);
        double on_bare = 0;
        double on_client = 0;
        if (i % 2 == 0) {
            on_bare = type_and_wait(bare, key, ignored);
            on_client = type_and_wait(master, key, ignored);
        } else {
            on_client = type_and_wait(master, key, ignored);
            on_bare = type_and_wait(bare, key, ignored);
        }
        if (on_bare < 0 || on_client < 0) {
            std::fprintf(stderr, "a key was not echoed\n");
            return 1;
        }
        if (i >= 0) {
            bare_us.push_back(on_bare);
            attached_us.push_back(on_client);
        }
    }
    const double cpu_ms_per_key = (threads_cpu_seconds(server) - cpu_before) * 1000.0 / count;
    const double client_cpu_ms_per_key = (threads_cpu_seconds(client) - client_cpu_before) * 1000.0 / count;
    const double server_switches_per_key =
        static_cast<double>(context_switches(server) - server_switches_before) / count;
    const double client_switches_per_key =
        static_cast<double>(context_switches(client) - client_switches_before) / count;
    stop(bare_pid);
    close(bare);
    stop(client);
    close(master);
    const double attached_median = bench::median(attached_us);
    const double bare_median = bench::median(bare_us);
    std::printf("echo_latency_us keys=%d pause_ms=%d%s attached=%.0f bare=%.0f (medians) ratio %.2f\n", count,
                pause_ms, named ? " named" : "", attached_median, bare_median, attached_median / bare_median);
    std::printf("server_cpu_ms_per_key %.3f (%d keys; the server's CPU time over the run, with %s)\n",
                cpu_ms_per_key, count, server != 0 ? "its own pid found" : "no server found");
    std::printf("client_cpu_ms_per_key %.3f (the attached client's CPU time over the run)\n", client_cpu_ms_per_key);
    std::printf("context_switches_per_key server=%.2f client=%.2f (every thread's, over the run)\n",
                server_switches_per_key, client_switches_per_key);

    // Bytes to the client per echoed key, at two widths.
    for (const unsigned short columns : {80, 200}) {
        const unsigned short rows = columns == 80 ? 24 : 50;
        if (!attach_echoing_session("bytes" + std::to_string(columns), columns, rows, master, client)) {
            std::fprintf(stderr, "the attached session did not start\n");
            return 1;
        }
        std::size_t bytes = 0;
        for (int i = 0; i < 10; ++i) type_and_wait(master, 'w', bytes);
        drain(master, std::chrono::milliseconds(100), std::chrono::seconds(2));
        bytes = 0;
        const int typed = 100;
        for (int i = 0; i < typed; ++i) {
            if (type_and_wait(master, static_cast<char>('a' + i % 26), bytes) < 0) {
                std::fprintf(stderr, "a key was not echoed\n");
                return 1;
            }
        }
        bytes += drain(master, std::chrono::milliseconds(100), std::chrono::seconds(2));
        std::printf("bytes_per_key columns=%u %.1f\n", columns, static_cast<double>(bytes) / typed);
        stop(client);
        close(master);
    }

    // The status line with nothing changing.
    if (!attach_echoing_session("idle", 80, 24, master, client)) {
        std::fprintf(stderr, "the attached session did not start\n");
        return 1;
    }
    run_zenk({"set-option", "-g", "status-interval", "1"});
    run_zenk({"set-option", "-g", "status-left", "[fixed]"});
    run_zenk({"set-option", "-g", "status-right", "fixed"});
    drain(master, std::chrono::milliseconds(1500), std::chrono::seconds(5));
    const auto idle = std::chrono::seconds(5);
    const std::size_t status_bytes = drain(master, idle, idle);
    std::printf("status_bytes_per_second %.1f (status-interval 1, nothing changing)\n",
                static_cast<double>(status_bytes) / static_cast<double>(idle.count()));
    run_zenk({"set-option", "-g", "status", "off"});
    drain(master, std::chrono::milliseconds(1000), std::chrono::seconds(5));
    const long long switches_before = context_switches(server_pid());
    drain(master, idle, idle);
    const long long switches = context_switches(server_pid()) - switches_before;
    std::printf("status_off_wakeups_per_second %.1f (the server's context switches, status-interval 1)\n",
                static_cast<double>(switches) / static_cast<double>(idle.count()));
    stop(client);
    close(master);
    run_zenk({"kill-server"});
    return 0;
}

// The throughput pairs (see the top of the file); 0 when they all ran.
// `other`, when given, is a second server (another zenk binary) with a pane
// of its own, run in every pair as well: its figures are of the same pairs.
int throughput_run(int pairs, const std::string& start, const std::string& done, const std::string& big,
                   const std::optional<ServerPlace>& other = std::nullopt, const std::string& other_start = {},
                   const std::string& other_done = {}) {
    // Throughput: the pane waits for the start line, cats the file, tells
    // the end of cat on a FIFO, then prints a marker the client must show.
    // Pairs alternate which side runs first; one run of each side before
    // them warms up (page cache, the server's allocations, a full history)
    // and is not counted.
    PaneFlood pane(start, done, big);
    if (!pane.ready()) {
        std::fprintf(stderr, "the attached session did not start\n");
        return 1;
    }
    std::optional<PaneFlood> second;
    if (other) {
        second.emplace(other_start, other_done, big, *other);
        if (!second->ready()) {
            std::fprintf(stderr, "the other binary's attached session did not start\n");
            return 1;
        }
    }
    std::vector<double> other_server_cpu;
    std::vector<double> other_ratios;
    std::vector<double> other_pane_cat_cpu;
    std::vector<double> server_cpu_ratios;  // this binary's server CPU over the other's, pair by pair
    std::vector<double> cat_ratios;
    std::vector<double> client_ratios;
    std::vector<double> raw_times;
    std::vector<double> raw_cat_cpu;
    std::vector<double> raw_reader_cpu;
    std::vector<double> cat_times;
    std::vector<double> client_times;
    std::vector<double> server_cpu;
    std::vector<double> client_cpu;
    std::vector<double> pane_cat_cpu;
    std::vector<double> server_switches;
    std::vector<double> client_bytes;
    // The first run into a new server and pane, shown apart: it also pays
    // for what a new pane allocates once.
    const PaneFlood::Run first = pane.run();
    const RawRun first_raw = raw_cat(big);
    bool ok = first.read.ok && first_raw.seconds > 0;
    if (second) ok = second->run().read.ok && ok;
    std::printf("warm-up raw=%.3fs attached=%.3fs server_cpu=%.3fs client_cpu=%.3fs (not counted)\n",
                first_raw.seconds, first.read.shown_seconds, first.server_cpu, first.client_cpu);
    for (int pair = 0; pair < pairs && ok; ++pair) {
        RawRun raw;
        // With a second server its pane runs at the other end of the pair
        // from the bare terminal, this binary's pane between them.
        PaneFlood::Run other_run;
        if (pair % 2 == 1) raw = raw_cat(big);
        if (second && pair % 2 == 0) other_run = second->run();
        const PaneFlood::Run run = pane.run();
        if (second && pair % 2 == 1) other_run = second->run();
        if (pair % 2 == 0) raw = raw_cat(big);
        const double raw_seconds = raw.seconds;
        ok = run.read.ok && raw_seconds > 0 && (!second || other_run.read.ok);
        if (!ok) break;
        if (second) {
            other_server_cpu.push_back(other_run.server_cpu);
            other_ratios.push_back(raw_seconds / other_run.read.shown_seconds);
            if (other_run.cat_cpu >= 0) other_pane_cat_cpu.push_back(other_run.cat_cpu);
            server_cpu_ratios.push_back(run.server_cpu / other_run.server_cpu);
            std::printf("pair %d other: attached=%.3fs server_cpu=%.3fs ratio=%.3f\n", pair,
                        other_run.read.shown_seconds, other_run.server_cpu, other_ratios.back());
        }
        raw_times.push_back(raw_seconds);
        raw_cat_cpu.push_back(raw.cat_cpu);
        raw_reader_cpu.push_back(raw.reader_cpu);
        cat_times.push_back(run.read.cat_seconds);
        client_times.push_back(run.read.shown_seconds);
        server_cpu.push_back(run.server_cpu);
        client_cpu.push_back(run.client_cpu);
        if (run.cat_cpu >= 0) pane_cat_cpu.push_back(run.cat_cpu);
        server_switches.push_back(static_cast<double>(run.server_switches));
        client_bytes.push_back(static_cast<double>(run.read.bytes));
        cat_ratios.push_back(raw_seconds / run.read.cat_seconds);
        client_ratios.push_back(raw_seconds / run.read.shown_seconds);
        std::printf("pair %d raw=%.3fs raw_cat_cpu=%.3fs cat=%.3fs attached=%.3fs server_cpu=%.3fs client_cpu=%.3fs cat_ratio=%.3f "
                    "ratio=%.3f\n",
                    pair, raw_seconds, raw.cat_cpu, run.read.cat_seconds, run.read.shown_seconds, run.server_cpu, run.client_cpu,
                    cat_ratios.back(), client_ratios.back());
    }
    if (!ok) {
        std::fprintf(stderr, "throughput run did not finish\n");
        return 1;
    }
    const double mb = static_cast<double>(kBigBytes) / (1024.0 * 1024.0);
    std::printf("throughput_mb_s pane_cat=%.1f attached=%.1f raw=%.1f (medians)\n", mb / bench::median(cat_times),
                mb / bench::median(client_times), mb / bench::median(raw_times));
    std::printf("raw_s %s\n", spread(raw_times).c_str());
    std::printf("raw_cat_cpu_s %s (cat's own CPU time on the bare side)\n", spread(raw_cat_cpu).c_str());
    std::printf("raw_reader_cpu_s median=%.3f (the bare side's reading loop, the floor of the server's time)\n",
                bench::median(raw_reader_cpu));
    std::printf("attached_s %s\n", spread(client_times).c_str());
    std::printf("server_cpu_s median=%.3f (the server's threads over one 100 MB cat)\n", bench::median(server_cpu));
    if (!pane_cat_cpu.empty()) {
        std::printf("pane_cat_cpu_s %s (the pane's cat's own CPU time)\n", spread(pane_cat_cpu).c_str());
    }
    std::printf("client_cpu_s median=%.3f client_bytes median=%.0f server_context_switches median=%.0f\n",
                bench::median(client_cpu), bench::median(client_bytes), bench::median(server_switches));
    std::printf("cat_ratio %.3f (%s)\n", bench::median(cat_ratios), spread(cat_ratios).c_str());
    std::printf("ratio %.3f (%s)\n", bench::median(client_ratios), spread(client_ratios).c_str());
    double raw_total = 0;
    double client_total = 0;
    for (std::size_t i = 0; i < raw_times.size(); ++i) {
        raw_total += raw_times[i];
        client_total += client_times[i];
    }
    std::printf("ratio_of_totals %.3f (every bare run's time over every attached run's)\n", raw_total / client_total);
    if (second) {
        std::printf("other_server_cpu_s median=%.3f (the other binary's server over the same pairs)\n",
                    bench::median(other_server_cpu));
        if (!other_pane_cat_cpu.empty()) {
            std::printf("other_pane_cat_cpu_s %s\n", spread(other_pane_cat_cpu).c_str());
        }
        std::printf("other_ratio %.3f (%s)\n", bench::median(other_ratios), spread(other_ratios).c_str());
        std::printf("server_cpu_over_other %.3f (%s; this binary's server CPU over the other's, pair by pair)\n",
                    bench::median(server_cpu_ratios), spread(server_cpu_ratios).c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "keys") {
        const fs::path dir = bench::private_zenk_environment("zenk-attach-bench");
        const int rc = keys_run(argc > 2 ? std::max(10, std::atoi(argv[2])) : 200,
                                argc > 3 ? std::max(0, std::atoi(argv[3])) : 0,
                                argc > 4 && std::string(argv[4]) == "named");
        // The ending server may still remove its socket meanwhile.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        return rc;
    }
    const bool latency_run = !(argc > 1 && std::string(argv[1]) == "throughput");
    const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const fs::path dir = bench::private_zenk_environment("zenk-attach-bench");

    const std::string requests = (dir / "requests").string();
    const std::string start = (dir / "start").string();
    const std::string done = (dir / "done").string();
    const std::string big = (dir / "big").string();
    mkfifo(requests.c_str(), 0600);
    mkfifo(start.c_str(), 0600);
    mkfifo(done.c_str(), 0600);
    {
        std::ofstream out(big, std::ios::binary);
        std::string line;
        for (int i = 0; i < 99; ++i) line += static_cast<char>('a' + i % 26);
        line += '\n';
        for (std::size_t written = 0; written < kBigBytes; written += line.size()) out << line;
    }

    if (latency_run) {
        // Latency: the pane prints every line read from the FIFO.
        const std::string printer = "exec 3<" + requests + "; while read -r line <&3; do printf '%s\\n' \"$line\"; done";
        if (run_zenk({"new-session", "-d", "-s", "lat", "-x", "120", "-y", "40", printer}) != 0) {
            std::fprintf(stderr, "new-session failed\n");
            return 1;
        }
        int master = -1;
        pid_t client = spawn_on_pty({zenk_binary(), "attach", "-t", "lat"}, master);
        int fifo = open(requests.c_str(), O_WRONLY);
        std::vector<double> micros;
        micros.reserve(kLines);
        std::string seen;
        bool ok = true;
        for (int i = -20; i < kLines && ok; ++i) {  // the first twenty warm up
            seen.clear();
            const std::string marker = latency_line(i + 20);
            const std::string request = marker + "\n";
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
            wait_for_server_gone();
            std::error_code ignored;
            fs::remove_all(dir, ignored);
            return 1;
        }
        std::sort(micros.begin(), micros.end());
        std::printf("latency_us lines=%d median=%.0f p99=%.0f\n", kLines, micros[micros.size() / 2],
                    micros[micros.size() * 99 / 100]);
        // The throughput runs get a server of their own.
        run_zenk({"kill-server"});
        wait_for_server_gone();
    }

    // A second binary to run in the same pairs: its own server, in a
    // ZENK_TMPDIR of its own below this one.
    std::optional<ServerPlace> other;
    const std::string other_start = (dir / "other-start").string();
    const std::string other_done = (dir / "other-done").string();
    if (!latency_run && argc > 3) {
        other = ServerPlace{(dir / "other").string(), argv[3]};
        fs::create_directories(other->tmpdir);
        mkfifo(other_start.c_str(), 0600);
        mkfifo(other_done.c_str(), 0600);
    }
    const int rc = throughput_run(pairs, start, done, big, other, other_start, other_done);
    // The ending server may still remove its socket meanwhile.
    wait_for_server_gone();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return rc;
}

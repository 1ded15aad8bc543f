// zenk against the floor of its own topology, every figure a ratio measured
// in the same run. The floor is the relay of relay.hpp: the typing
// pseudo-terminal, a client process in raw mode, a Unix socket, a server
// process, the pane's pseudo-terminal, and back, the bytes passed straight.
// A bare pseudo-terminal running the pane's program is measured beside it,
// so the relay can be checked against what a relay built right measures
// (2.30-2.34 times a bare terminal's echo latency on the machine the goals
// were set on, its server 70-94 us of CPU per key).
//
// Both sides run the same pane programs at 80x24 (the relay's pane 80x23,
// the size of zenk's pane under its status line): `stty raw -echo; exec
// cat` for keys, and a printer of 20-line chunks (pane_programs.hpp),
// asked by a FIFO so that a chunk costs the servers its output alone.
// Sides alternate key by key (chunk by chunk), in a rotating order, so a
// change in the machine's load falls on all alike; figures are taken in
// rounds and each ratio is printed as the median over the rounds with its
// spread (least, quartiles, most). Time and CPU are those of the real
// processes: the echo from the write of a key to the typing terminal until
// the key shows on it as text, the servers' CPU time from the scheduler's
// count of every thread of theirs over the round.
//
// - echo latency, keys after 20 ms of quiet (as a person types) and back
//   to back: zenk / relay, relay / bare;
// - server CPU per echoed key and per 20-line chunk: zenk / relay;
// - each extra attached client (16 instead of 1 on the typing and on the
//   printing session): the servers' CPU per key and per chunk it adds, and
//   how much slower the echo gets;
// - server memory per attached 80x24 client (resident memory, grown by
//   clients attached in batches and shown a key and a chunk);
// - bytes sent to an 80x24 client for a change that shows only in the
//   status line: rename-window, select-pane -T, an automatic rename when
//   the pane's foreground program changes, the command prompt opened and
//   closed;
// - `zenk has-session` against /bin/true, in CPU time (wait4).
//
// Usage: relay_floor_bench [rounds] [keys per round] [other zenk] (default
// 5 and 100; chunks are half the keys). ZENK_BENCH_BINARY names another zenk
// to measure instead of this build's; a zenk binary given as the third
// argument (an older build, to compare) is measured as well, with a server
// of its own, as one more side of every alternation: its table comes from
// the same rounds. Run it pinned (`taskset -c 2,3 relay_floor_bench`) on a
// machine otherwise idle. The executable also runs its own processes: the relay's
// server and client and the pane programs (`--relay-server`,
// `--relay-client`, `--chunk-printer`, `--renamer`).
#include "../common/bench_proc_figures.hpp"
#include "../common/bench_process_sample.hpp"
#include "../common/bench_processes.hpp"
#include "pane_programs.hpp"
#include "relay.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using bench::median;
using bench::threads_cpu_seconds;

constexpr unsigned short kColumns = 80;
constexpr unsigned short kRows = 24;
constexpr int kExtraClients = 15;
constexpr int kClientBatches = 3;
constexpr auto kQuiet = std::chrono::milliseconds(20);
constexpr auto kPatience = std::chrono::seconds(10);

const char* const kEchoProgram = "stty raw -echo; printf ready; exec cat";

std::string g_self;  // this executable

const char* zenk_binary() {
    const char* other = std::getenv("ZENK_BENCH_BINARY");
    return other != nullptr && *other != '\0' ? other : ZENK_BINARY;
}

// What a failed run leaves to clean: every process the benchmark started,
// and the zenk servers by their binary and directory.
std::vector<pid_t> g_children;
std::vector<std::pair<std::string, std::string>> g_servers;

// What a terminal showed as text: the bytes outside escape sequences
// (CSI, OSC and the other strings, two- and three-byte escapes), so that a
// key is found where it was drawn, not in the parameters of a sequence.
class ShownText {
public:
    void feed(const char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) step(static_cast<unsigned char>(data[i]));
        if (text_.size() > (1u << 16)) text_.erase(0, text_.size() - 4096);
    }
    bool contains(const std::string& marker) const { return text_.find(marker) != std::string::npos; }
    void clear() { text_.clear(); }

private:
    enum class State { Ground, Escape, EscapeIntermediate, Csi, String, StringEscape };
    void step(unsigned char c) {
        switch (state_) {
            case State::Ground:
                if (c == 0x1b) {
                    state_ = State::Escape;
                } else if (c >= 0x20 && c != 0x7f) {
                    text_ += static_cast<char>(c);
                }
                break;
            case State::Escape:
                if (c == '[') {
                    state_ = State::Csi;
                } else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
                    state_ = State::String;
                } else if (c >= 0x20 && c <= 0x2f) {
                    state_ = State::EscapeIntermediate;
                } else {
                    state_ = State::Ground;
                }
                break;
            case State::EscapeIntermediate:
                if (c < 0x20 || c > 0x2f) state_ = State::Ground;
                break;
            case State::Csi:
                if (c >= 0x40 && c <= 0x7e) state_ = State::Ground;
                break;
            case State::String:
                if (c == 0x07) {
                    state_ = State::Ground;
                } else if (c == 0x1b) {
                    state_ = State::StringEscape;
                }
                break;
            case State::StringEscape: state_ = c == '\\' ? State::Ground : State::String; break;
        }
    }
    State state_ = State::Ground;
    std::string text_;
};

// A terminal whose master the benchmark holds, with the program on it.
struct Terminal {
    int master = -1;
    pid_t pid = -1;
    ShownText shown;
    std::size_t bytes = 0;  // read since the last reset
};

// Every terminal of the run. Whatever waits reads all of them, so that no
// client of either side ever blocks on a full terminal.
class Terminals {
public:
    ~Terminals() {
        for (const auto& t : all_) {
            bench::stop(t->pid);
            close(t->master);
        }
    }

    Terminal& spawn(const std::vector<std::string>& argv, unsigned short columns = kColumns,
                    unsigned short rows = kRows) {
        auto terminal = std::make_unique<Terminal>();
        terminal->pid = bench::spawn_on_pty(argv, terminal->master, columns, rows);
        g_children.push_back(terminal->pid);
        all_.push_back(std::move(terminal));
        return *all_.back();
    }

    // Reads every terminal until `done` holds or the deadline passes;
    // false on the deadline or an ended terminal.
    bool read_until(const std::function<bool()>& done, Clock::time_point deadline) {
        while (!done()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            if (!read_once(static_cast<int>(left))) return false;
        }
        return true;
    }

    // Reads every terminal for `span`, whatever comes.
    void read_for(Clock::duration span) {
        const auto end = Clock::now() + span;
        for (auto left = end - Clock::now(); left > Clock::duration::zero(); left = end - Clock::now()) {
            if (!read_once(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()))) return;
        }
    }

    // Reads until `t` has been silent for `quiet` after it gave something
    // (or gave nothing for `first`); the bytes it gave.
    std::size_t bytes_until_quiet(Terminal& t, Clock::duration first, Clock::duration quiet) {
        t.bytes = 0;
        auto last = Clock::now();
        std::size_t seen = 0;
        for (;;) {
            const auto limit = (t.bytes == 0 ? first : quiet) - (Clock::now() - last);
            if (limit <= Clock::duration::zero()) return t.bytes;
            if (!read_once(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(limit).count()))) {
                return t.bytes;
            }
            if (t.bytes != seen) {
                seen = t.bytes;
                last = Clock::now();
            }
        }
    }

    // Waits until `marker` shows as text on every one of `terminals` (their
    // text so far cleared first when `clear`).
    bool wait_for_text(const std::vector<Terminal*>& terminals, const std::string& marker,
                       Clock::duration patience = kPatience) {
        return read_until(
            [&] {
                return std::all_of(terminals.begin(), terminals.end(),
                                   [&](const Terminal* t) { return t->shown.contains(marker); });
            },
            Clock::now() + patience);
    }

private:
    bool read_once(int timeout_ms) {
        fds_.clear();
        for (const auto& t : all_) fds_.push_back({t->master, POLLIN, 0});
        if (poll(fds_.data(), fds_.size(), timeout_ms) < 0) return true;
        char buffer[65536];
        for (std::size_t i = 0; i < fds_.size(); ++i) {
            if (fds_[i].revents == 0) continue;
            const ssize_t n = read(fds_[i].fd, buffer, sizeof buffer);
            if (n <= 0) return false;
            all_[i]->bytes += static_cast<std::size_t>(n);
            all_[i]->shown.feed(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    std::vector<std::unique_ptr<Terminal>> all_;
    std::vector<pollfd> fds_;
};

// One side of a comparison: the terminal typed on (or, for chunks, whose
// screen is watched), the other clients of the same session, and the
// server whose CPU time counts (none for the bare terminal).
struct Side {
    const char* name = "";
    Terminal* typing = nullptr;
    std::vector<Terminal*> others;
    pid_t server = 0;
    int requests = -1;  // the chunk printer's FIFO, opened for writing
    int chunks = 0;     // chunks asked so far

    std::vector<Terminal*> clients() const {
        std::vector<Terminal*> all{typing};
        all.insert(all.end(), others.begin(), others.end());
        return all;
    }
};

// Figures of one round of one side.
struct RoundFigures {
    std::vector<double> latency_us;
    double server_cpu_us = 0;  // per key or chunk
};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "relay_floor_bench: %s\n", what);
    for (const pid_t pid : g_children) bench::stop(pid);
    for (const auto& [binary, tmpdir] : g_servers) {
        setenv("ZENK_TMPDIR", tmpdir.c_str(), 1);
        bench::run_quietly(binary.c_str(), {"kill-server"});
    }
    std::exit(1);
}

// One round of keys: each side in turn, the order rotating key by key, after
// `pause` of quiet when given; every client of a side must show the key.
std::vector<RoundFigures> key_round(Terminals& terminals, std::vector<Side*> sides, int keys,
                                    Clock::duration pause) {
    std::vector<RoundFigures> figures(sides.size());
    std::vector<double> cpu_before;
    for (const Side* side : sides) cpu_before.push_back(side->server != 0 ? threads_cpu_seconds(side->server) : 0);
    for (int i = 0; i < keys; ++i) {
        const char key = static_cast<char>('a' + i % 26);
        for (std::size_t j = 0; j < sides.size(); ++j) {
            const std::size_t at = (i + j) % sides.size();
            Side& side = *sides[at];
            if (pause > Clock::duration::zero()) terminals.read_for(pause);
            const std::vector<Terminal*> clients = side.clients();
            for (Terminal* t : clients) t->shown.clear();
            const auto t0 = Clock::now();
            if (write(side.typing->master, &key, 1) != 1) fail("a key could not be typed");
            if (!terminals.wait_for_text({side.typing}, std::string(1, key))) fail("a key was not echoed");
            figures[at].latency_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            // The other clients too, before the next key of this side.
            if (!terminals.wait_for_text(clients, std::string(1, key))) fail("a key did not reach every client");
        }
    }
    for (std::size_t s = 0; s < sides.size(); ++s) {
        if (sides[s]->server != 0) {
            figures[s].server_cpu_us = (threads_cpu_seconds(sides[s]->server) - cpu_before[s]) * 1e6 / keys;
        }
    }
    return figures;
}

// Asks the side's printer for a chunk and waits until every client shows
// its end; the time until the typing client did.
double chunk_on(Terminals& terminals, Side& side) {
    const std::string end = relay_floor::chunk_end_line(side.chunks++);
    const std::vector<Terminal*> clients = side.clients();
    for (Terminal* t : clients) t->shown.clear();
    const auto t0 = Clock::now();
    if (write(side.requests, "c", 1) != 1) fail("a chunk could not be asked for");
    if (!terminals.wait_for_text({side.typing}, end)) fail("a chunk did not show");
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    if (!terminals.wait_for_text(clients, end)) fail("a chunk did not reach every client");
    return us;
}

std::vector<RoundFigures> chunk_round(Terminals& terminals, std::vector<Side*> sides, int chunks) {
    std::vector<RoundFigures> figures(sides.size());
    std::vector<double> cpu_before;
    for (const Side* side : sides) cpu_before.push_back(threads_cpu_seconds(side->server));
    for (int i = 0; i < chunks; ++i) {
        for (std::size_t j = 0; j < sides.size(); ++j) {
            const std::size_t at = (i + j) % sides.size();
            terminals.read_for(kQuiet);
            figures[at].latency_us.push_back(chunk_on(terminals, *sides[at]));
        }
    }
    for (std::size_t s = 0; s < sides.size(); ++s) {
        figures[s].server_cpu_us = (threads_cpu_seconds(sides[s]->server) - cpu_before[s]) * 1e6 / chunks;
    }
    return figures;
}

// A relay server on `socket` running `program` (its clients wait for it to
// listen).
pid_t start_relay_server(const std::string& socket, const std::string& program) {
    const pid_t pid = fork();
    if (pid == 0) {
        execl(g_self.c_str(), g_self.c_str(), "--relay-server", socket.c_str(), std::to_string(kColumns).c_str(),
              std::to_string(kRows - 1).c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    g_children.push_back(pid);
    return pid;
}

// A spread over rounds as "(min .. max, quartiles q1 q3)".
std::string spread_of(const std::vector<double>& values) {
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    const std::size_t last = v.size() - 1;
    char text[160];
    std::snprintf(text, sizeof text, "%.2f..%.2f (q1 %.2f, q3 %.2f)", v[0], v[last], v[last / 4],
                  v[last - last / 4]);
    return text;
}

// One row of the closing table.
void row(const char* measure, const std::string& values, const std::vector<double>& per_round, const char* goal) {
    std::printf("%-62s %-22s %8.2f  %-34s %s\n", measure, values.c_str(), median(per_round),
                spread_of(per_round).c_str(), goal);
}

std::string pair_text(double zenk, double floor, const char* unit) {
    char text[96];
    std::snprintf(text, sizeof text, "%.0f / %.0f %s", zenk, floor, unit);
    return text;
}

// Per-round ratios of side a over side b of a list of rounds.
std::vector<double> latency_ratios(const std::vector<std::vector<RoundFigures>>& rounds, std::size_t a,
                                   std::size_t b) {
    std::vector<double> ratios;
    for (const auto& r : rounds) ratios.push_back(median(r[a].latency_us) / median(r[b].latency_us));
    return ratios;
}
std::vector<double> cpu_ratios(const std::vector<std::vector<RoundFigures>>& rounds, std::size_t a, std::size_t b) {
    std::vector<double> ratios;
    for (const auto& r : rounds) ratios.push_back(r[a].server_cpu_us / r[b].server_cpu_us);
    return ratios;
}
double median_latency(const std::vector<std::vector<RoundFigures>>& rounds, std::size_t side) {
    std::vector<double> all;
    for (const auto& r : rounds) all.insert(all.end(), r[side].latency_us.begin(), r[side].latency_us.end());
    return median(all);
}
double median_cpu(const std::vector<std::vector<RoundFigures>>& rounds, std::size_t side) {
    std::vector<double> all;
    for (const auto& r : rounds) all.push_back(r[side].server_cpu_us);
    return median(all);
}

// Bytes the client is sent for each of `samples` runs of `change`.
std::vector<double> status_bytes(Terminals& terminals, Terminal& client, int samples,
                                 const std::function<void(int)>& change) {
    std::vector<double> bytes;
    for (int i = 0; i < samples; ++i) {
        terminals.bytes_until_quiet(client, std::chrono::milliseconds(200), std::chrono::milliseconds(200));
        change(i);
        bytes.push_back(static_cast<double>(
            terminals.bytes_until_quiet(client, std::chrono::seconds(3), std::chrono::milliseconds(250))));
    }
    return bytes;
}

// One zenk under test: its binary and private directory (ZENK_TMPDIR),
// its server, the typing and printing sessions' sides, and the session
// whose pane program changes.
struct Zenk {
    std::string label;
    std::string binary;
    std::string tmpdir;
    std::string chunks_fifo;
    std::string names_fifo;
    pid_t server = 0;
    Side echo;
    Side chunk;
    Terminal* names_client = nullptr;
    std::vector<std::string> attach_echo;
    std::vector<std::string> attach_chunk;
    // Figures of its own.
    std::vector<double> renames, titles, programs, prompt_open, prompt_close, kib_per_client, has_session_ms,
        has_session_ratios;
};

// Runs `work` with ZENK_TMPDIR set to the zenk's own directory, so that its
// commands, its server lookup and the clients spawned meanwhile find its
// server.
template <class Work>
auto in_place_of(const Zenk& zenk, Work&& work) {
    const std::string saved = std::getenv("ZENK_TMPDIR");
    setenv("ZENK_TMPDIR", zenk.tmpdir.c_str(), 1);
    struct Restore {
        const std::string& saved;
        ~Restore() { setenv("ZENK_TMPDIR", saved.c_str(), 1); }
    } restore{saved};
    return work();
}

int run_in(const Zenk& zenk, const std::vector<std::string>& args) {
    return in_place_of(zenk, [&] { return bench::run_quietly(zenk.binary.c_str(), args); });
}

void start_zenk(Zenk& zenk, Terminals& terminals, const fs::path& dir, const std::string& screen) {
    zenk.tmpdir = (dir / zenk.label).string();
    fs::create_directories(zenk.tmpdir);
    g_servers.emplace_back(zenk.binary, zenk.tmpdir);
    zenk.chunks_fifo = (dir / (zenk.label + "-chunks")).string();
    zenk.names_fifo = (dir / (zenk.label + "-names")).string();
    mkfifo(zenk.chunks_fifo.c_str(), 0600);
    mkfifo(zenk.names_fifo.c_str(), 0600);
    if (run_in(zenk, {"new-session", "-d", "-s", "echo", "-x", "80", "-y", "24", kEchoProgram}) != 0 ||
        run_in(zenk, {"new-session", "-d", "-s", "chunk", "-x", "80", "-y", "24",
                      "exec " + g_self + " --chunk-printer " + zenk.chunks_fifo}) != 0 ||
        run_in(zenk, {"new-session", "-d", "-s", "names", "-x", "80", "-y", "24",
                      "exec " + g_self + " --renamer " + screen + " " + zenk.names_fifo}) != 0) {
        fail("the zenk sessions did not start");
    }
    zenk.server = in_place_of(zenk, [] { return bench::server_pid(); });
    if (zenk.server == 0) fail("the zenk server was not found");
    zenk.attach_echo = {zenk.binary, "attach", "-t", "echo"};
    zenk.attach_chunk = {zenk.binary, "attach", "-t", "chunk"};
    in_place_of(zenk, [&] {
        zenk.echo = Side{zenk.label.c_str(), &terminals.spawn(zenk.attach_echo), {}, zenk.server};
        zenk.chunk = Side{zenk.label.c_str(), &terminals.spawn(zenk.attach_chunk), {}, zenk.server};
        zenk.names_client = &terminals.spawn({zenk.binary, "attach", "-t", "names"});
    });
    zenk.chunk.requests = open(zenk.chunks_fifo.c_str(), O_RDWR);
}

// The status-only changes, on the typing session's one client (its pane
// full of typed keys) and on the session whose program changes.
void measure_status_bytes(Zenk& zenk, Terminals& terminals) {
    const int samples = 8;
    Terminal& typing = *zenk.echo.typing;
    zenk.renames = status_bytes(terminals, typing, samples, [&](int i) {
        run_in(zenk, {"rename-window", "-t", "echo:0", i % 2 == 0 ? "alpha" : "bravo"});
    });
    zenk.titles = status_bytes(terminals, typing, samples, [&](int i) {
        run_in(zenk, {"select-pane", "-t", "echo:0.0", "-T", i % 2 == 0 ? "alpha" : "bravo"});
    });
    const int names_fifo = open(zenk.names_fifo.c_str(), O_RDWR);
    zenk.programs = status_bytes(terminals, *zenk.names_client, samples, [&](int) {
        if (write(names_fifo, "n", 1) != 1) fail("the renamer could not be asked");
    });
    close(names_fifo);
    for (int i = 0; i < samples; ++i) {
        terminals.bytes_until_quiet(typing, std::chrono::milliseconds(200), std::chrono::milliseconds(200));
        if (write(typing.master, "\x02:", 2) != 2) fail("the prompt could not be opened");
        zenk.prompt_open.push_back(static_cast<double>(
            terminals.bytes_until_quiet(typing, std::chrono::seconds(3), std::chrono::milliseconds(250))));
        // C-c leaves the prompt at once (an Escape would wait for its escape-time).
        if (write(typing.master, "\x03", 1) != 1) fail("the prompt could not be closed");
        zenk.prompt_close.push_back(static_cast<double>(
            terminals.bytes_until_quiet(typing, std::chrono::seconds(3), std::chrono::milliseconds(250))));
    }
}

int run_bench(int rounds, int keys, const char* other_binary) {
    const fs::path dir = bench::private_zenk_environment("zenk-relay-floor-bench");
    const std::string relay_chunks = (dir / "relay-chunks").string();
    const std::string screen = (dir / "screen").string();
    mkfifo(relay_chunks.c_str(), 0600);
    {
        std::ofstream out(screen, std::ios::binary);
        for (int line = 0; line < kRows - 2; ++line) {
            out << "line " << line << " of the screen the status line changes under, with words to fill it\r\n";
        }
        out << "screen-end";
    }
    Terminals terminals;

    // The zenks under test: this build's (or ZENK_BENCH_BINARY's), and the
    // other binary when given, each with a server of its own.
    std::vector<std::unique_ptr<Zenk>> zenks;
    zenks.push_back(std::make_unique<Zenk>());
    zenks.back()->label = "zenk";
    zenks.back()->binary = zenk_binary();
    if (other_binary != nullptr) {
        zenks.push_back(std::make_unique<Zenk>());
        zenks.back()->label = "other";
        zenks.back()->binary = other_binary;
    }
    for (auto& zenk : zenks) start_zenk(*zenk, terminals, dir, screen);

    // The relay servers and theirs.
    const std::string echo_socket = (dir / "relay-echo").string();
    const std::string chunk_socket = (dir / "relay-chunk").string();
    const pid_t relay_echo_server = start_relay_server(echo_socket, kEchoProgram);
    const pid_t relay_chunk_server = start_relay_server(chunk_socket, "exec " + g_self + " --chunk-printer " + relay_chunks);
    const std::vector<std::string> relay_echo_client{g_self, "--relay-client", echo_socket};
    const std::vector<std::string> relay_chunk_client{g_self, "--relay-client", chunk_socket};
    Side relay_echo{"relay", &terminals.spawn(relay_echo_client), {}, relay_echo_server};
    Side relay_chunk{"relay", &terminals.spawn(relay_chunk_client), {}, relay_chunk_server};
    relay_chunk.requests = open(relay_chunks.c_str(), O_RDWR);

    Side bare{"bare", &terminals.spawn({"/bin/sh", "-c", kEchoProgram}, kColumns, kRows - 1), {}, 0};

    // The sides of each measure: bare and relay first, then the zenks.
    std::vector<Side*> key_sides{&bare, &relay_echo};
    std::vector<Side*> chunk_sides{&relay_chunk};
    std::vector<Side*> many_key_sides{&relay_echo};
    for (auto& zenk : zenks) {
        key_sides.push_back(&zenk->echo);
        chunk_sides.push_back(&zenk->chunk);
        many_key_sides.push_back(&zenk->echo);
    }
    enum { kBare, kRelay };
    const std::size_t kRelayChunk = 0;
    const auto key_side = [](std::size_t z) { return 2 + z; };
    const auto chunk_side = [](std::size_t z) { return 1 + z; };

    std::vector<Terminal*> ready{relay_echo.typing, bare.typing, relay_chunk.typing};
    for (auto& zenk : zenks) ready.insert(ready.end(), {zenk->echo.typing, zenk->chunk.typing});
    if (!terminals.wait_for_text(ready, "ready")) fail("the pane programs did not start");
    for (auto& zenk : zenks) {
        if (!terminals.wait_for_text({zenk->names_client}, "screen-end")) fail("the renamer did not start");
    }
    terminals.read_for(std::chrono::milliseconds(300));

    // Warm-up, not counted.
    key_round(terminals, key_sides, 40, Clock::duration::zero());
    chunk_round(terminals, chunk_sides, 10);

    std::vector<std::vector<RoundFigures>> quiet_rounds, burst_rounds, chunk_rounds;
    for (int r = 0; r < rounds; ++r) {
        quiet_rounds.push_back(key_round(terminals, key_sides, keys, kQuiet));
        burst_rounds.push_back(key_round(terminals, key_sides, keys, Clock::duration::zero()));
        chunk_rounds.push_back(chunk_round(terminals, chunk_sides, std::max(1, keys / 2)));
        std::printf("round %d: echo (quiet) bare %.0f relay %.0f", r, median(quiet_rounds.back()[kBare].latency_us),
                    median(quiet_rounds.back()[kRelay].latency_us));
        for (std::size_t z = 0; z < zenks.size(); ++z) {
            std::printf(" %s %.0f", zenks[z]->label.c_str(), median(quiet_rounds.back()[key_side(z)].latency_us));
        }
        std::printf(" us; server CPU per key relay %.1f", quiet_rounds.back()[kRelay].server_cpu_us);
        for (std::size_t z = 0; z < zenks.size(); ++z) {
            std::printf(" %s %.1f", zenks[z]->label.c_str(), quiet_rounds.back()[key_side(z)].server_cpu_us);
        }
        std::printf(" us; per chunk relay %.1f", chunk_rounds.back()[kRelayChunk].server_cpu_us);
        for (std::size_t z = 0; z < zenks.size(); ++z) {
            std::printf(" %s %.1f", zenks[z]->label.c_str(), chunk_rounds.back()[chunk_side(z)].server_cpu_us);
        }
        std::printf(" us\n");
        std::fflush(stdout);
    }

    for (auto& zenk : zenks) measure_status_bytes(*zenk, terminals);

    // More clients on every side, attached in batches; the servers' memory
    // after each batch has been shown a key and a chunk.
    std::vector<double> relay_kib_per_client;
    for (int batch = 0; batch < kClientBatches; ++batch) {
        std::vector<double> zenk_before;
        for (auto& zenk : zenks) zenk_before.push_back(bench::resident_kib(zenk->server));
        const double relay_before = bench::resident_kib(relay_echo_server) + bench::resident_kib(relay_chunk_server);
        const int count = kExtraClients / kClientBatches;
        for (int c = 0; c < count; ++c) {
            for (auto& zenk : zenks) {
                in_place_of(*zenk, [&] {
                    zenk->echo.others.push_back(&terminals.spawn(zenk->attach_echo));
                    zenk->chunk.others.push_back(&terminals.spawn(zenk->attach_chunk));
                });
            }
            relay_echo.others.push_back(&terminals.spawn(relay_echo_client));
            relay_chunk.others.push_back(&terminals.spawn(relay_chunk_client));
        }
        terminals.read_for(std::chrono::milliseconds(300));
        key_round(terminals, many_key_sides, 4, kQuiet);
        chunk_round(terminals, chunk_sides, 2);
        terminals.read_for(std::chrono::milliseconds(300));
        for (std::size_t z = 0; z < zenks.size(); ++z) {
            zenks[z]->kib_per_client.push_back((bench::resident_kib(zenks[z]->server) - zenk_before[z]) / (2 * count));
        }
        relay_kib_per_client.push_back((bench::resident_kib(relay_echo_server) +
                                        bench::resident_kib(relay_chunk_server) - relay_before) /
                                       (2 * count));
    }

    // The same rounds with every client attached (relay first, then the zenks).
    std::vector<std::vector<RoundFigures>> many_key_rounds, many_chunk_rounds;
    for (int r = 0; r < rounds; ++r) {
        many_key_rounds.push_back(key_round(terminals, many_key_sides, keys, kQuiet));
        many_chunk_rounds.push_back(chunk_round(terminals, chunk_sides, std::max(1, keys / 2)));
        std::printf("round %d with %d clients: server CPU per key relay %.1f", r, 1 + kExtraClients,
                    many_key_rounds.back()[0].server_cpu_us);
        for (std::size_t z = 0; z < zenks.size(); ++z) {
            std::printf(" %s %.1f", zenks[z]->label.c_str(), many_key_rounds.back()[1 + z].server_cpu_us);
        }
        std::printf(" us; per chunk relay %.1f", many_chunk_rounds.back()[0].server_cpu_us);
        for (std::size_t z = 0; z < zenks.size(); ++z) {
            std::printf(" %s %.1f", zenks[z]->label.c_str(), many_chunk_rounds.back()[1 + z].server_cpu_us);
        }
        std::printf(" us\n");
        std::fflush(stdout);
    }

    // has-session against /bin/true, in blocks of pairs alternated in turn.
    const auto env_of = [](const Zenk& zenk) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "ZENK_TMPDIR=", 12) != 0) env.emplace_back(*e);
        }
        env.push_back("ZENK_TMPDIR=" + zenk.tmpdir);
        return env;
    };
    const std::vector<std::string> truth{"/bin/true"};
    std::vector<std::vector<std::string>> envs;
    std::vector<std::vector<std::string>> has_session;
    for (auto& zenk : zenks) {
        envs.push_back(env_of(*zenk));
        has_session.push_back({zenk->binary, "has-session", "-t", "echo"});
        for (int i = 0; i < 5; ++i) bench::run_measured(has_session.back(), envs.back());
    }
    for (int i = 0; i < 5; ++i) bench::run_measured(truth, envs.front());
    std::vector<double> true_ms;
    for (int r = 0; r < rounds; ++r) {
        std::vector<std::vector<double>> ours(zenks.size());
        std::vector<double> theirs;
        for (int i = 0; i < 40; ++i) {
            // Each zenk's run follows /bin/true as often as it comes before it.
            if (i % 2 == 0) theirs.push_back(bench::run_measured(truth, envs.front()).cpu_ms);
            for (std::size_t z = 0; z < zenks.size(); ++z) {
                const std::size_t at = (z + i) % zenks.size();
                ours[at].push_back(bench::run_measured(has_session[at], envs[at]).cpu_ms);
            }
            if (i % 2 == 1) theirs.push_back(bench::run_measured(truth, envs.front()).cpu_ms);
        }
        for (std::size_t z = 0; z < zenks.size(); ++z) {
            zenks[z]->has_session_ratios.push_back(median(ours[z]) / median(theirs));
            zenks[z]->has_session_ms.push_back(median(ours[z]));
        }
        true_ms.push_back(median(theirs));
    }

    std::printf("\n%-62s %-22s %8s  %-34s %s\n", "measure", "floor", "median", "spread (rounds, samples)", "goal");
    row("relay check: relay / bare echo latency, keys after 20 ms",
        pair_text(median_latency(quiet_rounds, kRelay), median_latency(quiet_rounds, kBare), "us"),
        latency_ratios(quiet_rounds, kRelay, kBare), "2.30-2.34 built right");
    {
        std::vector<double> relay_cpu;
        for (const auto& r : quiet_rounds) relay_cpu.push_back(r[kRelay].server_cpu_us);
        row("relay check: relay server CPU per key (us, not a ratio)", "", relay_cpu, "70-94 us built right");
    }
    for (std::size_t z = 0; z < zenks.size(); ++z) {
        Zenk& zenk = *zenks[z];
        const std::size_t ks = key_side(z);
        const std::size_t cs = chunk_side(z);
        std::printf("\n%s (%s)\n%-62s %-22s %8s  %-34s %s\n", zenk.label.c_str(), zenk.binary.c_str(), "measure",
                    "zenk / floor", "median", "spread (rounds, samples)", "goal");
        // A ratio of the zenk's side over the floor's, round by round.
        const auto latency_row = [](const char* measure, const std::vector<std::vector<RoundFigures>>& rounds,
                                    std::size_t side, std::size_t floor, const char* goal) {
            row(measure, pair_text(median_latency(rounds, side), median_latency(rounds, floor), "us"),
                latency_ratios(rounds, side, floor), goal);
        };
        const auto cpu_row = [](const char* measure, const std::vector<std::vector<RoundFigures>>& rounds,
                                std::size_t side, std::size_t floor, const char* goal) {
            row(measure, pair_text(median_cpu(rounds, side), median_cpu(rounds, floor), "us"),
                cpu_ratios(rounds, side, floor), goal);
        };
        latency_row("echo latency, keys after 20 ms of quiet", quiet_rounds, ks, kRelay, "<= 1.15");
        latency_row("echo latency, keys back to back", burst_rounds, ks, kRelay, "-");
        cpu_row("server CPU per echoed key, keys after 20 ms", quiet_rounds, ks, kRelay, "<= 2");
        cpu_row("server CPU per echoed key, keys back to back", burst_rounds, ks, kRelay, "-");
        cpu_row("server CPU per 20-line output chunk", chunk_rounds, cs, kRelayChunk, "<= 2.5");
        // An extra client's cost: a round with every client against the
        // median round with one.
        const auto extra = [](const std::vector<std::vector<RoundFigures>>& many, double one, std::size_t side) {
            std::vector<double> per_client;
            for (const auto& r : many) per_client.push_back((r[side].server_cpu_us - one) / kExtraClients);
            return per_client;
        };
        const auto key_extra = extra(many_key_rounds, median_cpu(quiet_rounds, ks), 1 + z);
        const auto relay_key_extra = extra(many_key_rounds, median_cpu(quiet_rounds, kRelay), 0);
        const auto chunk_extra = extra(many_chunk_rounds, median_cpu(chunk_rounds, cs), cs);
        const auto relay_chunk_extra = extra(many_chunk_rounds, median_cpu(chunk_rounds, kRelayChunk), kRelayChunk);
        row("each extra client: server CPU per key (us zenk, not a ratio)",
            pair_text(median(key_extra), median(relay_key_extra), "us"), key_extra, "<= +5 us");
        row("each extra client: server CPU per chunk (us zenk, not a ratio)",
            pair_text(median(chunk_extra), median(relay_chunk_extra), "us"), chunk_extra, "<= +20 us");
        std::vector<double> slower, relay_slower, chunk_slower;
        for (const auto& r : many_key_rounds) {
            slower.push_back(median(r[1 + z].latency_us) / median_latency(quiet_rounds, ks));
            relay_slower.push_back(median(r[0].latency_us) / median_latency(quiet_rounds, kRelay));
        }
        for (const auto& r : many_chunk_rounds) {
            chunk_slower.push_back(median(r[cs].latency_us) / median_latency(chunk_rounds, cs));
        }
        row("16 clients: echo latency / with 1 client", "", slower, "-");
        row("16 clients: the relay's echo latency / with 1 client", "", relay_slower, "-");
        row("16 clients: chunk latency / with 1 client", "", chunk_slower, "-");
        row("bytes for rename-window (80x24, not a ratio)", "", zenk.renames, "<= 400 bytes");
        row("bytes for select-pane -T (not a ratio)", "", zenk.titles, "<= 400 bytes");
        row("bytes for an automatic rename, program changed (not a ratio)", "", zenk.programs, "<= 400 bytes");
        row("bytes for opening the command prompt (not a ratio)", "", zenk.prompt_open, "<= 400 bytes");
        row("bytes for closing the command prompt (not a ratio)", "", zenk.prompt_close, "<= 400 bytes");
        row("server memory per attached 80x24 client (KiB zenk, per batch)",
            pair_text(median(zenk.kib_per_client), median(relay_kib_per_client), "KiB"), zenk.kib_per_client,
            "<= 64 KiB");
        row("has-session / /bin/true, CPU", pair_text(median(zenk.has_session_ms) * 1000, median(true_ms) * 1000, "us"),
            zenk.has_session_ratios, "<= 1.25");
    }

    close(relay_chunk.requests);
    kill(relay_echo_server, SIGTERM);
    kill(relay_chunk_server, SIGTERM);
    waitpid(relay_echo_server, nullptr, 0);
    waitpid(relay_chunk_server, nullptr, 0);
    for (auto& zenk : zenks) {
        close(zenk->chunk.requests);
        run_in(*zenk, {"kill-server"});
        in_place_of(*zenk, [] { bench::wait_for_server_gone(); });
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    g_self = fs::read_symlink("/proc/self/exe").string();
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--relay-server" && argc == 6) {
        return relay_floor::run_relay_server(argv[2], argv[5], static_cast<unsigned short>(std::atoi(argv[3])),
                                             static_cast<unsigned short>(std::atoi(argv[4])));
    }
    if (mode == "--relay-client" && argc == 3) return relay_floor::run_relay_client(argv[2]);
    if (mode == "--chunk-printer" && argc == 3) relay_floor::run_chunk_printer(argv[2]);
    if (mode == "--renamer" && argc == 4) relay_floor::run_renamer(argv[2], argv[3]);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int keys = argc > 2 ? std::max(10, std::atoi(argv[2])) : 100;
    return run_bench(rounds, keys, argc > 3 ? argv[3] : nullptr);
}

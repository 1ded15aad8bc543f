// Throughput of the terminal emulator on the recorded vtebench streams, each
// fed at its own screen size (the directory name, columns x rows) with a
// history limit of 2000, in 4 KiB chunks as a pane's output arrives. The same
// streams go through libvterm's screen layer (with a 2000-line scroll-back of
// its own) as a yardstick; one line per stream gives both figures and our
// throughput as a ratio of libvterm's. Times are the thread's CPU time, best
// of several rounds that alternate between the two.
//
// Besides the recorded streams, one is made here: what `cat` of a text file
// of 99-character lines writes to a 120x40 terminal (each line feed turned
// into CR LF by the terminal), the flood of the attached-pane throughput
// measure (bench/attach_e2e), 4 MB of it.
//
// Usage: vtebench_bench [data directory] [stream ...]
// Without a directory the data is looked for as shared/bench-data/vtebench
// beside the repository or beside any of its parent directories. Naming
// streams (any part of "80x24/unicode") runs only those that match one.

#include <vterm.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zenk/core/input/terminal_screen.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunk = 4096;
constexpr std::uint64_t kHistoryLimit = 2000;
constexpr double kRoundSeconds = 0.1;
constexpr int kRounds = 7;

struct Stream {
    std::string name;
    int cols = 0;
    int rows = 0;
    std::string bytes;
};

fs::path find_data_dir(int argc, char** argv) {
    if (argc > 1 && fs::is_directory(argv[1])) return argv[1];
    for (fs::path dir = fs::absolute(ZENK_SOURCE_DIR); !dir.empty(); dir = dir.parent_path()) {
        fs::path candidate = dir.parent_path() / "shared" / "bench-data" / "vtebench";
        if (fs::is_directory(candidate)) return candidate;
        if (dir == dir.parent_path()) break;
    }
    return {};
}

std::vector<Stream> load(const fs::path& dir) {
    std::vector<Stream> out;
    std::vector<fs::path> sizes;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_directory()) sizes.push_back(e.path());
    std::sort(sizes.begin(), sizes.end());
    for (const fs::path& size_dir : sizes) {
        int cols = 0, rows = 0;
        if (std::sscanf(size_dir.filename().c_str(), "%dx%d", &cols, &rows) != 2) continue;
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(size_dir))
            if (e.path().extension() == ".vt") files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files) {
            std::ifstream in(f, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            out.push_back({size_dir.filename().string() + "/" + f.stem().string(), cols, rows, std::move(bytes)});
        }
    }
    return out;
}

Stream cat_lines() {
    std::string line;
    for (int i = 0; i < 99; ++i) line += static_cast<char>('a' + i % 26);
    line += "\r\n";
    Stream s{"120x40/cat_lines", 120, 40, {}};
    while (s.bytes.size() < 4'000'000) s.bytes += line;
    return s;
}

// CPU time of this thread: the machine may be shared with other work, and
// time spent waiting for a processor is not the emulator's.
double thread_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs run() on fresh state until kRoundSeconds of CPU time have passed; MB/s.
template <typename Run>
double measure(const Stream& s, Run run) {
    std::size_t bytes = 0;
    double spent = 0;
    while (spent < kRoundSeconds) {
        const double start = thread_seconds();
        run();
        spent += thread_seconds() - start;
        bytes += s.bytes.size();
    }
    return static_cast<double>(bytes) / 1e6 / spent;
}

double run_zenk(const Stream& s) {
    return measure(s, [&] {
        zenk::core::TerminalScreen screen(static_cast<std::uint16_t>(s.cols), static_cast<std::uint16_t>(s.rows),
                                          kHistoryLimit);
        for (std::size_t at = 0; at < s.bytes.size(); at += kChunk)
            screen.feed(std::string_view(s.bytes).substr(at, kChunk));
        screen.take_replies();
    });
}

// libvterm keeps no scroll-back itself; this keeps the lines it pushes out.
struct Scrollback {
    std::deque<std::vector<VTermScreenCell>> lines;
};

int push_line(int cols, const VTermScreenCell* cells, void* user) {
    auto* sb = static_cast<Scrollback*>(user);
    if (sb->lines.size() == kHistoryLimit) sb->lines.pop_front();
    sb->lines.emplace_back(cells, cells + cols);
    return 1;
}

void discard_output(const char*, size_t, void*) {}

double run_vterm(const Stream& s) {
    return measure(s, [&] {
        Scrollback sb;
        VTermScreenCallbacks callbacks{};
        callbacks.sb_pushline = push_line;
        VTerm* vt = vterm_new(s.rows, s.cols);
        vterm_set_utf8(vt, 1);
        vterm_output_set_callback(vt, discard_output, nullptr);
        VTermScreen* screen = vterm_obtain_screen(vt);
        vterm_screen_set_callbacks(screen, &callbacks, &sb);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
        for (std::size_t at = 0; at < s.bytes.size(); at += kChunk)
            vterm_input_write(vt, s.bytes.data() + at, std::min(kChunk, s.bytes.size() - at));
        vterm_free(vt);
    });
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path dir = find_data_dir(argc, argv);
    if (dir.empty() || !fs::is_directory(dir)) {
        std::fprintf(stderr, "vtebench data not found; pass its directory as the argument\n");
        return 1;
    }
    std::vector<Stream> streams = load(dir);
    streams.push_back(cat_lines());
    if (streams.empty()) {
        std::fprintf(stderr, "no .vt streams under %s\n", dir.c_str());
        return 1;
    }
    std::vector<std::string> wanted;
    for (int i = 1; i < argc; ++i)
        if (fs::path(argv[i]) != dir) wanted.emplace_back(argv[i]);
    std::printf("%-42s %10s %10s %8s\n", "stream", "zenk MB/s", "vterm MB/s", "");
    for (const Stream& s : streams) {
        if (!wanted.empty() && std::none_of(wanted.begin(), wanted.end(), [&](const std::string& w) {
                return s.name.find(w) != std::string::npos;
            }))
            continue;
        // Rounds of each in turn, keeping each one's best: on a shared
        // machine the slow rounds are the ones that were disturbed.
        double ours = 0;
        double theirs = 0;
        for (int round = 0; round < kRounds; ++round) {
            ours = std::max(ours, run_zenk(s));
            theirs = std::max(theirs, run_vterm(s));
        }
        std::printf("%-42s %10.1f %10.1f   ratio %.2f\n", s.name.c_str(), ours, theirs, ours / theirs);
        std::fflush(stdout);
    }
    return 0;
}

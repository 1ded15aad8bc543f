// The pane output path. A child on an 80x24 pseudo-terminal writes about
// 100 MB of recorded terminal output (the 80x24 vtebench streams, joined and
// repeated); the figures are bytes read from the master per second:
// - raw: plain blocking reads of 8192 bytes, no emulation;
// - pane, 1 and 4 readers: the pane output reader on a runtime feeds every
//   chunk to the pane's emulator and publishes it on its output channel,
//   where 1 or 4 receivers drain it until the end mark.
// "ratio" is pane over raw, measured in the same run.
// Then the heap taken by idle 80x24 panes (transcript with 2000 lines of
// history filled, output channel with its ring full of recent output).

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "zenk/pty/child_command.hpp"
#include "../common/bench_pty.hpp"
#include "panes/pane_output_reader.hpp"
#include "panes/pane_output_wait.hpp"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using zenk::server::PaneOutputReceiver;

constexpr std::size_t kTarget = 100'000'000;

fs::path find_data_dir(int argc, char** argv) {
    if (argc > 1) return argv[1];
    for (fs::path dir = fs::absolute(ZENK_SOURCE_DIR); !dir.empty(); dir = dir.parent_path()) {
        fs::path candidate = dir.parent_path() / "shared" / "bench-data" / "vtebench" / "80x24";
        if (fs::is_directory(candidate)) return candidate;
        if (dir == dir.parent_path()) break;
    }
    return {};
}

// Joins the streams into one file and answers the script that writes it
// often enough to reach the target.
std::string prepare(const fs::path& data, const fs::path& joined) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(data)) {
        if (entry.path().extension() == ".vt") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::ofstream out(joined, std::ios::binary);
    std::size_t size = 0;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        out << buffer.str();
        size += buffer.str().size();
    }
    std::size_t repeats = (kTarget + size - 1) / size;
    return "i=0; while [ $i -lt " + std::to_string(repeats) + " ]; do cat '" + joined.string() +
           "'; i=$((i+1)); done";
}

struct Figure {
    std::size_t bytes = 0;
    double seconds = 0;
    double mbps() const { return static_cast<double>(bytes) / seconds / 1e6; }
};

Figure raw(const std::string& script) {
    auto spawned = bench::spawn_script(script);
    zenk::pty::PtyIo io(std::move(spawned.master));
    std::vector<char> buffer(8192);
    Figure figure;
    auto started = Clock::now();
    for (;;) {
        auto count = io.read(buffer);
        if (!count) {
            if (count.error().errnum() == EINTR) continue;
            break;  // EIO: the child side closed
        }
        if (*count == 0) break;
        figure.bytes += *count;
    }
    figure.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    bench::reap(spawned.child);
    return figure;
}

asio::awaitable<void> drain(PaneOutputReceiver receiver, std::size_t& bytes, int& open) {
    for (;;) {
        auto item = co_await recv_pane_output(receiver);
        if (auto* chunk = std::get_if<zenk::core::events::OutputEvent>(&item)) {
            if (chunk->bytes->empty()) break;
            bytes += chunk->bytes->size();
        }
    }
    --open;
}

Figure pane(const std::string& script, int readers) {
    asio::io_context runtime;
    auto transcript = zenk::server::make_shared_pane_transcript(2000, 80, 24);
    auto sender = zenk::server::pane_output_channel();
    sender.set_generation(1);
    std::vector<std::size_t> received(readers, 0);
    int open = readers;
    for (int i = 0; i < readers; ++i) asio::co_spawn(runtime, drain(sender.subscribe(), received[i], open), asio::detached);

    auto spawned = bench::spawn_script(script);
    auto reader = spawned.master.try_clone();
    auto started = Clock::now();
    zenk::server::spawn_pane_output_reader(
        runtime.get_executor(),
        {*zenk::proto::SessionName::make("bench"), zenk::proto::PaneId{0}, 1, transcript, sender, std::move(*reader),
         [](const zenk::server::PaneOutputNotice&) {}, [](const zenk::server::PaneExitNotice&) {}, {}});
    runtime.run();
    Figure figure{received[0], std::chrono::duration<double>(Clock::now() - started).count()};
    if (open != 0) std::fprintf(stderr, "a reader did not see the end mark\n");
    bench::reap(spawned.child);
    return figure;
}

std::size_t heap_in_use() { return mallinfo2().uordblks; }

// Heap for `count` idle panes: history full, ring full of recent output.
std::size_t idle_panes(int count) {
    std::string line(79, 'x');
    std::size_t before = heap_in_use();
    std::vector<zenk::server::PaneTranscriptHandle> transcripts;
    std::vector<zenk::server::PaneOutputSender> senders;
    for (int i = 0; i < count; ++i) {
        auto transcript = zenk::server::make_shared_pane_transcript(2000, 80, 24);
        auto sender = zenk::server::pane_output_channel();
        std::string chunk;
        for (int n = 0; n < 2024 + 24; ++n) chunk += line + "\r\n";
        transcript->with([&](zenk::server::PaneTranscript& t) {
            t.terminal.feed(chunk);
            return 0;
        });
        for (std::size_t offset = 0; offset < chunk.size(); offset += 4096) {
            auto piece = chunk.substr(offset, 4096);
            sender.send_for_generation(std::nullopt, std::vector<std::uint8_t>(piece.begin(), piece.end()));
        }
        transcripts.push_back(std::move(transcript));
        senders.push_back(std::move(sender));
    }
    return heap_in_use() - before;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path data = find_data_dir(argc, argv);
    if (data.empty()) {
        std::fprintf(stderr, "vtebench data not found; pass the 80x24 directory\n");
        return 1;
    }
    fs::path joined = fs::temp_directory_path() / ("zenk-pane-output-bench-" + std::to_string(::getpid()));
    std::string script = prepare(data, joined);

    Figure best_raw;
    Figure best_one;
    Figure best_four;
    for (int run = 0; run < 3; ++run) {
        auto keep = [](Figure& best, Figure f) {
            if (best.seconds == 0 || f.seconds < best.seconds) best = f;
        };
        keep(best_raw, raw(script));
        keep(best_one, pane(script, 1));
        keep(best_four, pane(script, 4));
    }
    fs::remove(joined);

    std::printf("%-18s %12s %10s %10s\n", "path", "bytes", "seconds", "MB/s");
    std::printf("%-18s %12zu %10.3f %10.1f\n", "raw pty", best_raw.bytes, best_raw.seconds, best_raw.mbps());
    std::printf("%-18s %12zu %10.3f %10.1f\n", "pane, 1 reader", best_one.bytes, best_one.seconds, best_one.mbps());
    std::printf("%-18s %12zu %10.3f %10.1f\n", "pane, 4 readers", best_four.bytes, best_four.seconds,
                best_four.mbps());
    std::printf("ratio pane/raw, 1 reader: %.2f\n", best_one.mbps() / best_raw.mbps());
    std::printf("ratio pane/raw, 4 readers: %.2f\n", best_four.mbps() / best_raw.mbps());

    std::size_t one = idle_panes(1);
    std::size_t hundred = idle_panes(100);
    std::printf("heap, 1 idle 80x24 pane with 2000 lines of history: %.2f MiB\n", one / 1048576.0);
    std::printf("heap, 100 such panes: %.2f MiB\n", hundred / 1048576.0);
    return 0;
}

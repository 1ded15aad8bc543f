// A client-library output wait over a pane's output. A child on an 80x24
// pseudo-terminal writes about 100 MB of recorded terminal output (the 80x24
// vtebench streams, joined and repeated); the pane output reader feeds it to
// the pane's emulator and publishes it on the pane's output channel, where
// one reader takes every chunk:
// - subscription: a plain receiver that drains the channel;
// - wait: the server's wait watch with a 64 KiB needle that never matches
//   (the first 64 KiB of the stream with its last byte changed, so every
//   repetition of the stream matches all but the needle's last byte).
// The figure is the CPU time of the whole process (pane reader, emulator,
// channel and reader; the child is another process) for each, best of three
// runs taken in turn, and their ratio. Then the matcher alone over the same
// bytes in memory.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zenk/async/oneshot.hpp"
#include "zenk/pty/child_command.hpp"
#include "../common/bench_pty.hpp"
#include "panes/pane_output_reader.hpp"
#include "panes/pane_output_wait.hpp"
#include "sdk/output_needle.hpp"
#include "sdk/output_wait.hpp"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using zenk::server::OutputNeedle;
using zenk::server::OutputWatchEnd;
using zenk::server::PaneOutputReceiver;
using zenk::server::PaneOutputSender;

constexpr std::size_t kTarget = 100'000'000;
constexpr std::size_t kNeedle = 65536;

fs::path find_data_dir(int argc, char** argv) {
    if (argc > 1) return argv[1];
    for (fs::path dir = fs::absolute(ZENK_SOURCE_DIR); !dir.empty(); dir = dir.parent_path()) {
        fs::path candidate = dir.parent_path() / "shared" / "bench-data" / "vtebench" / "80x24";
        if (fs::is_directory(candidate)) return candidate;
        if (dir == dir.parent_path()) break;
    }
    return {};
}

struct Stream {
    std::string joined;    // the streams, joined once
    std::size_t repeats = 0;
    std::string script;    // what the child runs to write them
};

Stream prepare(const fs::path& data, const fs::path& file) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(data)) {
        if (entry.path().extension() == ".vt") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    Stream stream;
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        stream.joined += buffer.str();
    }
    std::ofstream(file, std::ios::binary) << stream.joined;
    stream.repeats = (kTarget + stream.joined.size() - 1) / stream.joined.size();
    stream.script = "i=0; while [ $i -lt " + std::to_string(stream.repeats) + " ]; do cat '" + file.string() +
                    "'; i=$((i+1)); done";
    return stream;
}

std::vector<std::uint8_t> never_matching_needle(const std::string& joined) {
    std::vector<std::uint8_t> needle(joined.begin(), joined.begin() + static_cast<std::ptrdiff_t>(kNeedle));
    needle.back() = 0xFF;  // not a byte of the recorded output
    return needle;
}

double process_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Figure {
    std::size_t bytes = 0;
    double cpu = 0;
    double wall = 0;
    std::uint64_t missed = 0;  // chunks the reader lost to gaps
    bool matched = false;
};

asio::awaitable<void> drain(PaneOutputReceiver& receiver, std::size_t& bytes) {
    for (;;) {
        auto item = co_await zenk::server::recv_pane_output(receiver);
        if (auto* chunk = std::get_if<zenk::core::events::OutputEvent>(&item)) {
            if (chunk->bytes->empty()) co_return;
            bytes += chunk->bytes->size();
        }
    }
}

// Once the program has ended and the wait has read everything, cancels it.
asio::awaitable<void> cancel_when_read(const PaneOutputReceiver& receiver, PaneOutputSender sender,
                                       std::shared_ptr<std::optional<zenk::async::OneShotSender<bool>>> cancel) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (receiver.cursor().next_sequence < sender.next_sequence()) {
        timer.expires_after(1ms);
        co_await timer.async_wait(asio::use_awaitable);
    }
    (void)std::move(**cancel).send(true);
}

Figure run(const std::string& script, const std::vector<std::uint8_t>* needle_bytes) {
    asio::io_context runtime;
    auto transcript = zenk::server::make_shared_pane_transcript(2000, 80, 24);
    auto sender = zenk::server::pane_output_channel();
    sender.set_generation(1);
    PaneOutputReceiver receiver = sender.subscribe();
    Figure figure;

    std::optional<OutputNeedle> needle;
    auto [cancel_sender, cancel] = zenk::async::oneshot<bool>();
    auto cancel_slot = std::make_shared<std::optional<zenk::async::OneShotSender<bool>>>(std::move(cancel_sender));
    if (needle_bytes) {
        needle.emplace(*needle_bytes);
        asio::co_spawn(
            runtime,
            [&]() -> asio::awaitable<void> {
                figure.matched = co_await zenk::server::watch_output_for_needle(receiver, *needle, cancel) ==
                                 OutputWatchEnd::Matched;
            },
            asio::detached);
    } else {
        asio::co_spawn(runtime, drain(receiver, figure.bytes), asio::detached);
    }

    auto spawned = bench::spawn_script(script);
    auto reader = spawned.master.try_clone();
    const double cpu = process_cpu_seconds();
    const auto started = Clock::now();
    auto on_exit = [&](const zenk::server::PaneExitNotice&) {
        if (needle_bytes) asio::co_spawn(runtime, cancel_when_read(receiver, sender, cancel_slot), asio::detached);
    };
    zenk::server::spawn_pane_output_reader(
        runtime.get_executor(),
        {*zenk::proto::SessionName::make("bench"), zenk::proto::PaneId{0}, 1, transcript, sender, std::move(*reader),
         [](const zenk::server::PaneOutputNotice&) {}, on_exit, {}});
    runtime.run();
    figure.cpu = process_cpu_seconds() - cpu;
    figure.wall = std::chrono::duration<double>(Clock::now() - started).count();
    figure.missed = receiver.cursor().missed_events;
    bench::reap(spawned.child);
    return figure;
}

// The matcher alone: the stream in memory, 4 KiB at a time.
double matcher_mbps(const Stream& stream, const std::vector<std::uint8_t>& needle_bytes) {
    OutputNeedle needle(needle_bytes);
    const auto* data = reinterpret_cast<const std::uint8_t*>(stream.joined.data());
    std::size_t bytes = 0;
    const double cpu = process_cpu_seconds();
    for (std::size_t r = 0; r < stream.repeats; ++r) {
        for (std::size_t at = 0; at < stream.joined.size(); at += 4096) {
            const std::size_t size = std::min<std::size_t>(4096, stream.joined.size() - at);
            if (needle.observe_bytes({data + at, size})) std::fprintf(stderr, "the needle matched\n");
            bytes += size;
        }
    }
    return static_cast<double>(bytes) / (process_cpu_seconds() - cpu) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path data = find_data_dir(argc, argv);
    if (data.empty()) {
        std::fprintf(stderr, "vtebench data not found; pass the 80x24 directory\n");
        return 1;
    }
    fs::path file = fs::temp_directory_path() / ("zenk-output-wait-bench-" + std::to_string(::getpid()));
    Stream stream = prepare(data, file);
    const auto needle = never_matching_needle(stream.joined);
    const std::size_t total = stream.joined.size() * stream.repeats;

    Figure plain;
    Figure wait;
    auto keep = [](Figure& best, Figure f) {
        if (best.cpu == 0 || f.cpu < best.cpu) best = f;
    };
    for (int round = 0; round < 3; ++round) {
        keep(plain, run(stream.script, nullptr));
        keep(wait, run(stream.script, &needle));
    }
    fs::remove(file);
    if (wait.matched) std::fprintf(stderr, "the never-matching needle matched\n");

    // The terminal turns each newline into two bytes, so the pane's output
    // is larger than what the child writes.
    std::printf("written: %zu bytes; pane output read: %zu bytes; needle: %zu bytes\n", total, plain.bytes,
                needle.size());
    std::printf("%-22s %10s %10s %14s\n", "reader", "cpu s", "wall s", "missed chunks");
    std::printf("%-22s %10.3f %10.3f %14llu\n", "subscription", plain.cpu, plain.wall,
                static_cast<unsigned long long>(plain.missed));
    std::printf("%-22s %10.3f %10.3f %14llu\n", "wait, 64 KiB needle", wait.cpu, wait.wall,
                static_cast<unsigned long long>(wait.missed));
    std::printf("ratio wait/subscription, cpu: %.3f\n", wait.cpu / plain.cpu);
    std::printf("matcher alone, in memory: %.0f MB/s\n", matcher_mbps(stream, needle));
    return 0;
}

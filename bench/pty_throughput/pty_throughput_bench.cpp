// Raw pseudo-terminal throughput, the yardstick of the pane output path: a
// child on a pseudo-terminal writes 100 MiB and one reader drains the master
// with plain blocking reads, no emulation, until the end of output. Figures
// are bytes read from the master per second (the line discipline turns each
// line feed of the text stream into carriage return and line feed, so that
// stream reads more bytes than the child wrote).

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "zenk/pty/child_command.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kBytes = "104857600";  // 100 MiB

struct Stream {
    const char* name;
    std::string script;
};

struct Figure {
    std::size_t bytes = 0;
    double seconds = 0;
};

Figure drain(const Stream& stream, std::size_t buffer_size) {
    auto spawned = zenk::pty::ChildCommand("/bin/sh").arg("-c").arg(stream.script).size({200, 50}).spawn();
    if (!spawned) {
        std::fprintf(stderr, "spawn failed: %s\n", spawned.error().message().c_str());
        std::exit(1);
    }
    zenk::pty::PtyIo io(std::move(spawned->master));
    std::vector<char> buffer(buffer_size);
    Figure figure;
    const auto started = Clock::now();
    for (;;) {
        auto count = io.read(buffer);
        if (!count) {
            if (count.error().errnum() == EINTR) continue;
            std::fprintf(stderr, "read failed: %s\n", count.error().message().c_str());
            std::exit(1);
        }
        if (*count == 0) break;
        figure.bytes += *count;
    }
    figure.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // The output ended, so the child is exiting; reap it before the next run.
    while (spawned->child.try_wait().value_or(0) == std::nullopt) std::this_thread::sleep_for(1ms);
    return figure;
}

}  // namespace

int main() {
    const std::string limit = std::string(" | head -c ") + kBytes;
    const Stream streams[] = {
        {"zero bytes", std::string("head -c ") + kBytes + " /dev/zero"},
        {"text lines", "yes 'the quick brown fox jumps over the lazy dog 0123456789'" + limit},
    };
    const std::size_t buffers[] = {8192, 65536};
    std::printf("%-12s %8s %12s %10s %10s\n", "stream", "buffer", "bytes read", "seconds", "MB/s");
    for (const auto& stream : streams) {
        for (std::size_t buffer : buffers) {
            Figure best;
            for (int run = 0; run < 3; ++run) {
                Figure figure = drain(stream, buffer);
                if (best.seconds == 0 || figure.seconds < best.seconds) best = figure;
            }
            std::printf("%-12s %8zu %12zu %10.3f %10.1f\n", stream.name, buffer, best.bytes, best.seconds,
                        static_cast<double>(best.bytes) / best.seconds / 1e6);
        }
    }
    return 0;
}

// Output ring figures: push throughput with 4 KiB chunks and 0, 1 and 4
// readers, and what a gap costs a reader that fell behind a full ring; what
// packing a full ring of terminal output costs (the pause a pane's server
// takes once when the pane's output stops), what it is then held in, and
// what reading its chunks back costs a reader that comes late.
//
// The ring is built as a pane builds it (1024 chunks, 1 MiB recent output) and
// reached through its Guarded lock, as the pane output channel reaches it.

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "zenk/async/blocking_lock.hpp"
#include "zenk/core/events/output_ring.hpp"

namespace {

using zenk::async::Guarded;
using zenk::core::events::OutputBytes;
using zenk::core::events::OutputCursor;
using zenk::core::events::OutputCursorItem;
using zenk::core::events::OutputEvent;
using zenk::core::events::OutputGap;
using zenk::core::events::OutputRing;

constexpr std::size_t kChunk = 4096;

std::vector<std::uint8_t> chunk() { return std::vector<std::uint8_t>(kChunk, 'x'); }

// One producer pushes; after each push every reader polls what is new, all on
// one thread: the per-chunk cost of storing a chunk and fanning it out.
void BM_PushAndFanOut(benchmark::State& state) {
    const auto readers = static_cast<std::size_t>(state.range(0));
    Guarded<OutputRing> ring(OutputRing::kPaneCapacity, OutputRing::kPaneRecentCapacity);
    std::vector<OutputCursor> cursors(readers);
    std::size_t seen = 0;
    for (auto _ : state) {
        ring.with([](OutputRing& r) { r.push(chunk()); });
        for (auto& cursor : cursors) {
            auto item = ring.with([&](const OutputRing& r) { return r.poll_cursor(cursor); });
            if (item && std::holds_alternative<OutputEvent>(*item)) seen += std::get<OutputEvent>(*item).bytes->size();
        }
    }
    benchmark::DoNotOptimize(seen);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PushAndFanOut)->Arg(0)->Arg(1)->Arg(4);

// The same with each reader on its own thread polling in batches of 64 while
// the producer pushes: lock contention included. Readers that fall behind get
// gaps, which are counted.
void BM_PushWithReaderThreads(benchmark::State& state) {
    const auto readers = static_cast<std::size_t>(state.range(0));
    Guarded<OutputRing> ring(OutputRing::kPaneCapacity, OutputRing::kPaneRecentCapacity);
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> gaps{0};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < readers; ++i) {
        threads.emplace_back([&] {
            OutputCursor cursor;
            while (!stop.load(std::memory_order_relaxed)) {
                auto items = ring.with([&](const OutputRing& r) { return r.poll_cursor_batch(cursor, 64); });
                for (const auto& item : items) {
                    if (std::holds_alternative<OutputGap>(item)) gaps.fetch_add(1, std::memory_order_relaxed);
                }
                if (items.empty()) std::this_thread::yield();
            }
        });
    }
    for (auto _ : state) {
        ring.with([](OutputRing& r) { r.push(chunk()); });
    }
    stop = true;
    for (auto& t : threads) t.join();
    state.counters["gaps"] = static_cast<double>(gaps.load());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PushWithReaderThreads)->Arg(0)->Arg(1)->Arg(4)->UseRealTime();

// A reader that fell behind a ring whose 1 MiB recent buffer is full: one poll
// yields the gap with the snapshot copy.
void BM_GapForLaggingReader(benchmark::State& state) {
    OutputRing ring(OutputRing::kPaneCapacity, OutputRing::kPaneRecentCapacity);
    for (std::size_t i = 0; i < 2 * OutputRing::kPaneCapacity; ++i) ring.push(chunk());
    for (auto _ : state) {
        OutputCursor cursor{0, 0};
        auto item = ring.poll_cursor(cursor);
        benchmark::DoNotOptimize(item);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ring.recent_len()));
}
BENCHMARK(BM_GapForLaggingReader);

// For comparison: a reader that is up to date polls one event (no copy).
void BM_PollOneEvent(benchmark::State& state) {
    OutputRing ring(OutputRing::kPaneCapacity, OutputRing::kPaneRecentCapacity);
    for (std::size_t i = 0; i < OutputRing::kPaneCapacity; ++i) ring.push(chunk());
    const OutputCursor start = ring.cursor_from_oldest();
    for (auto _ : state) {
        OutputCursor cursor = start;
        auto item = ring.poll_cursor(cursor);
        benchmark::DoNotOptimize(item);
    }
}
BENCHMARK(BM_PollOneEvent);

// 4 KiB chunks of a build log: numbered lines of words from a small set, some
// in colour.
std::vector<std::uint8_t> log_chunk(std::size_t n) {
    static const char* const words[] = {"Building", "CXX", "object", "libs/zenk-core/src/grid/grid.cpp.o", "-O2",
                                        "\x1b[32mok\x1b[m", "warning:", "unused", "[42/138]", "Linking"};
    std::string text;
    for (std::size_t line = n * 50; text.size() < kChunk; ++line) {
        text += std::to_string(line) + ":";
        for (std::size_t w = line * 7; w < line * 7 + 9; ++w) text += std::string(" ") + words[w % std::size(words)];
        text += "\r\n";
    }
    text.resize(kChunk);
    return {text.begin(), text.end()};
}

OutputRing full_log_ring() {
    OutputRing ring(OutputRing::kPaneCapacity, OutputRing::kPaneRecentCapacity);
    for (std::size_t i = 0; i < OutputRing::kPaneCapacity; ++i) ring.push(log_chunk(i));
    return ring;
}

void BM_PackFullRing(benchmark::State& state) {
    std::size_t held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        OutputRing ring = full_log_ring();
        state.ResumeTiming();
        benchmark::DoNotOptimize(ring.pack());
        held = ring.held_bytes();
    }
    state.counters["held_of_pushed"] = static_cast<double>(held) / static_cast<double>(OutputRing::kPaneCapacity * kChunk);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * OutputRing::kPaneCapacity * kChunk));
}
BENCHMARK(BM_PackFullRing)->Unit(benchmark::kMillisecond);

// A reader from the oldest chunk through a packed full ring, in batches of 64.
void BM_ReadPackedRing(benchmark::State& state) {
    OutputRing ring = full_log_ring();
    ring.pack();
    for (auto _ : state) {
        OutputCursor cursor = ring.cursor_from_oldest();
        std::size_t read = 0;
        for (;;) {
            const auto items = ring.poll_cursor_batch(cursor, 64);
            if (items.empty()) break;
            for (const auto& item : items) read += std::get<OutputEvent>(item).bytes->size();
        }
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * OutputRing::kPaneCapacity * kChunk));
}
BENCHMARK(BM_ReadPackedRing)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

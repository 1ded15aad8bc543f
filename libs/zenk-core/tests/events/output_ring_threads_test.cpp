// Several reader threads follow one producer through a Guarded ring, as pane
// output readers do: each sees chunks in order and never twice, and whatever
// it lost is accounted for by gaps.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "zenk/async/blocking_lock.hpp"
#include "zenk/core/events/output_ring.hpp"

namespace zenk::core::events {
namespace {

// The payload is the chunk's own number, so a reader can check content against sequence. Native
// byte order is enough, as the bytes stay within the process.
std::vector<std::uint8_t> encode(std::uint64_t value) {
    std::vector<std::uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// Needs a chunk of at least eight bytes, which holds for those made by encode.
std::uint64_t decode(const OutputEvent& event) {
    std::uint64_t value = 0;
    std::memcpy(&value, event.bytes->data(), sizeof value);
    return value;
}

// Written by a single reader thread and looked at only after the join, so it needs no lock.
struct ReaderLog {
    std::uint64_t events = 0;
    std::uint64_t missed = 0;
    bool in_order = true;
};

TEST(EventsOutputRingThreads, ReadersSeeEveryChunkInOrderOrAGap) {
    constexpr std::uint64_t kChunks = 20000;
    // With 64 chunks retained out of 20000, a slow reader can fall behind and meet gaps.
    zenk::async::Guarded<OutputRing> ring(64, 4096);
    std::vector<ReaderLog> logs(4);
    std::vector<std::thread> readers;
    // The vector has its final size before the threads start, so the references they hold stay
    // valid.
    for (auto& log : logs) {
        readers.emplace_back([&ring, &log] {
            OutputCursor cursor;
            std::uint64_t expected = 0;
            while (expected < kChunks) {
                const auto items = ring.with([&](const OutputRing& r) { return r.poll_cursor_batch(cursor, 16); });
                for (const auto& item : items) {
                    if (const auto* gap = std::get_if<OutputGap>(&item)) {
                        if (gap->expected_sequence != expected) log.in_order = false;
                        expected = gap->resume_sequence;
                        log.missed += gap->missed_events;
                        continue;
                    }
                    const auto& event = std::get<OutputEvent>(item);
                    // With a single producer counting from 0, payload and sequence must be equal.
                    if (event.sequence != expected || decode(event) != expected) log.in_order = false;
                    ++expected;
                    ++log.events;
                }
                if (items.empty()) std::this_thread::yield();
            }
            // The cursor's running total must agree with the sum of the separate gaps.
            if (cursor.missed_events != log.missed) log.in_order = false;
        });
    }
    for (std::uint64_t i = 0; i < kChunks; ++i) ring.with([&](OutputRing& r) { r.push(encode(i)); });
    for (auto& reader : readers) reader.join();
    for (const auto& log : logs) {
        EXPECT_TRUE(log.in_order);
        // Each sequence is either read or counted as missed, however the threads were scheduled.
        EXPECT_EQ(log.events + log.missed, kChunks);
    }
}

}  // namespace
}  // namespace zenk::core::events

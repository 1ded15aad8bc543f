// Packing a ring's chunks changes how they are held, never what a reader
// gets: the same sequences, bytes, gaps and snapshots as a ring that never
// packs, checked against a plain model of the ring's rules.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "zenk/core/events/output_ring.hpp"

namespace zenk::core::events {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An empty vector's data() may be null, so size 0 returns before the pointer is used.
std::string bytes_text(const std::uint8_t* data, std::size_t size) {
    return size == 0 ? std::string() : std::string(reinterpret_cast<const char*>(data), size);
}

// The ring's rules with every chunk copied as it is: retained chunks bounded
// by count, the recent live buffer by bytes, the oldest record cut.
class ModelRing {
public:
    ModelRing(std::size_t capacity, std::size_t recent_capacity) : capacity_(capacity), recent_capacity_(recent_capacity) {}

    // A sequence is used up even by an empty chunk, which becomes an event but leaves no record in
    // the recent buffer.
    void push(const Bytes& bytes) {
        const std::uint64_t sequence = next_++;
        if (!bytes.empty()) {
            // A chunk that fills the budget alone pushes out all earlier records. With a budget of
            // 30, a chunk of 45 bytes keeps its last 30 and is marked as cut; one of exactly 30 is
            // kept whole and still starts at its event's start.
            if (bytes.size() >= recent_capacity_) {
                recent_.clear();
                recent_.push_back({Bytes(bytes.end() - static_cast<std::ptrdiff_t>(recent_capacity_), bytes.end()),
                                   sequence, bytes.size() == recent_capacity_});
                recent_len_ = recent_capacity_;
            } else {
                recent_.push_back({bytes, sequence, true});
                recent_len_ += bytes.size();
                // With a budget of 64 and records of 30, 30 and a new 40, the length is 100 and
                // the excess 36. The first record goes whole, leaving 70 and an excess of 6, and
                // the second is cut to 24 bytes.
                while (recent_len_ > recent_capacity_) {
                    const std::size_t excess = recent_len_ - recent_capacity_;
                    Record& oldest = recent_.front();
                    // The comparison is strict so that a record exactly as long as the excess is
                    // dropped, not kept with no bytes.
                    if (oldest.bytes.size() > excess) {
                        oldest.bytes.erase(oldest.bytes.begin(), oldest.bytes.begin() + static_cast<std::ptrdiff_t>(excess));
                        oldest.starts = false;
                        recent_len_ -= excess;
                    } else {
                        recent_len_ -= oldest.bytes.size();
                        recent_.pop_front();
                    }
                }
            }
        }
        events_.push_back(bytes);
        if (events_.size() > capacity_) events_.pop_front();
    }

    // next_ is left alone: sequences go on after a clear, and oldest() then equals next().
    void clear() {
        events_.clear();
        recent_.clear();
        recent_len_ = 0;
    }

    // Retained sequences are consecutive and end at next_ - 1, so the count gives the oldest. Ten
    // pushes into a capacity of 8 give 2.
    std::uint64_t oldest() const { return next_ - events_.size(); }
    std::uint64_t next() const { return next_; }
    // The sequence must lie from oldest() up to, but not including, next(); there is no range
    // check.
    const Bytes& event(std::uint64_t sequence) const { return events_[static_cast<std::size_t>(sequence - oldest())]; }

    // The snapshot as text: every record's sequence, start flag and bytes.
    std::string snapshot() const {
        std::string out;
        for (const Record& r : recent_) {
            out += std::to_string(r.sequence) + (r.starts ? "+" : "-") + ":" + bytes_text(r.bytes.data(), r.bytes.size()) + "|";
        }
        return out;
    }

private:
    struct Record {
        Bytes bytes;
        std::uint64_t sequence;
        // False once the record has lost bytes from its front.
        bool starts;
    };
    std::size_t capacity_;
    std::size_t recent_capacity_;
    std::deque<Bytes> events_;
    std::deque<Record> recent_;
    // Sum of the record sizes in recent_, to be kept in step with every change to that queue.
    std::size_t recent_len_ = 0;
    std::uint64_t next_ = 0;
};

// Must write the same format as ModelRing::snapshot, since the two strings are compared. A cut
// record of sequence 3 holding "ab" reads "3-:ab|".
std::string snapshot_text(const RecentOutputSnapshot& snapshot) {
    std::string out;
    for (std::size_t i = 0; i < snapshot.boundaries.size(); ++i) {
        const RecentOutputBoundary& b = snapshot.boundaries[i];
        // A record ends where the next one begins, and the last ends with the snapshot. Offsets 0
        // and 4 in 10 bytes give the ranges 0 to 4 and 4 to 10.
        const std::size_t end = i + 1 < snapshot.boundaries.size() ? snapshot.boundaries[i + 1].offset : snapshot.bytes.size();
        out += std::to_string(b.sequence) + (b.starts_at_event_start ? "+" : "-") + ":" +
               bytes_text(snapshot.bytes.data() + b.offset, end - b.offset) + "|";
    }
    return out;
}

// Output that compresses as terminal output does: words from a small set,
// cut from one long text at a random place.
Bytes chunk_of(std::mt19937& random, std::size_t size) {
    // Built once, with a generator of its own, so building it takes no draws from the caller's
    // sequence.
    static const std::string text = [] {
        static const char* const words[] = {"make", "[ 42%]", "Building", "src/grid.cpp", "\x1b[32mok\x1b[m", "\r\n", " "};
        std::mt19937 words_random(3);
        std::string out;
        while (out.size() < 200000) out += words[words_random() % std::size(words)];
        return out;
    }();
    // The size must be below the text length, or the modulus is zero or wraps. The text has at
    // least 200000 bytes and the largest chunk asked for has 90000.
    const std::size_t at = random() % (text.size() - size);
    return Bytes(text.begin() + static_cast<std::ptrdiff_t>(at), text.begin() + static_cast<std::ptrdiff_t>(at + size));
}

struct Shape {
    const char* name;
    std::size_t capacity;
    std::size_t recent_capacity;
    std::size_t largest_chunk;
};

TEST(EventsOutputRingPack, ReadersGetWhatAPlainRingGives) {
    // The count and byte limits act independently, so either can reach further back. In the first
    // shape, 8 chunks averaging about 17 bytes hold some 133, less than the 200 of the recent
    // buffer.
    const Shape shapes[] = {
        {"recent buffer reaching past the retained chunks", 8, 200, 40},
        {"retained chunks reaching past the recent buffer", 32, 64, 40},
        {"chunks longer than a packed run", 16, 150000, 90000},
        {"chunks over the recent budget", 8, 30, 60},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        // The fixed seed repeats the same steps on each run, so the step number in a failure can
        // be reached again.
        std::mt19937 random(7);
        OutputRing ring(shape.capacity, shape.recent_capacity);
        ModelRing model(shape.capacity, shape.recent_capacity);
        std::vector<OutputCursor> cursors(3);
        // Runs parallel to cursors: the sequence each reader should be given next.
        std::vector<std::uint64_t> expected(3, 0);
        for (int step = 0; step < 3000; ++step) {
            // Out of 100 draws, about 50 push, 6 pack, 1 clears, 3 compare snapshots and 40 read a
            // batch. Packing thus falls between pushes and reads at varying points.
            const unsigned what = random() % 100;
            if (what < 50) {
                const std::size_t size = random() % 6 == 0 ? 0 : random() % (shape.largest_chunk + 1);
                const Bytes bytes = chunk_of(random, size);
                ring.push(bytes);
                model.push(bytes);
            } else if (what < 56) {
                ring.pack();
                EXPECT_EQ(ring.unpacked_bytes(), 0u);
            } else if (what < 57) {
                ring.clear_retained();
                model.clear();
            } else if (what < 60) {
                ASSERT_EQ(snapshot_text(ring.recent_snapshot()), model.snapshot()) << "step " << step;
            } else {
                const std::size_t r = random() % cursors.size();
                const std::size_t max = 1 + random() % 5;
                for (const OutputCursorItem& item : ring.poll_cursor_batch(cursors[r], max)) {
                    if (const auto* gap = std::get_if<OutputGap>(&item)) {
                        ASSERT_EQ(gap->expected_sequence, expected[r]) << "step " << step;
                        ASSERT_EQ(gap->resume_sequence, model.oldest()) << "step " << step;
                        // The zero case keeps the unsigned subtraction from wrapping when nothing
                        // has been pushed.
                        ASSERT_EQ(gap->newest_sequence, model.next() == 0 ? 0 : model.next() - 1);
                        ASSERT_EQ(snapshot_text(gap->recent), model.snapshot()) << "step " << step;
                        // After a gap the reader goes on from the oldest retained chunk, or from
                        // the next push if a clear left none.
                        expected[r] = gap->resume_sequence;
                        continue;
                    }
                    const auto& event = std::get<OutputEvent>(item);
                    ASSERT_EQ(event.sequence, expected[r]) << "step " << step;
                    ASSERT_GE(event.sequence, model.oldest());
                    const Bytes& want = model.event(event.sequence);
                    // Empty chunks match by size alone, as memcmp must not be given a null
                    // pointer.
                    ASSERT_TRUE(event.view().size() == want.size() && (want.empty() ||
                                std::memcmp(event.view().data(), want.data(), want.size()) == 0))
                        << "step " << step;
                    ++expected[r];
                }
            }
        }
    }
}

TEST(EventsOutputRingPack, QuietOutputIsHeldInAFractionOfItsBytes) {
    std::mt19937 random(11);
    OutputRing ring(OutputRing::kPaneCapacity, OutputRing::kPaneRecentCapacity);
    for (int i = 0; i < 1024; ++i) ring.push(chunk_of(random, 4096));
    const std::size_t plain = ring.held_bytes();
    // Equality shows that all 1024 chunks are retained and still held plain, which gives the later
    // ratio a known base.
    EXPECT_EQ(plain, 1024u * 4096u);
    // pack returns the number of plain bytes it took in, not the size they shrank to.
    EXPECT_EQ(ring.pack(), plain);
    EXPECT_LT(ring.held_bytes() * 4, plain);

    // New output after packing is held as pushed and shared with readers.
    OutputCursor cursor{ring.next_sequence(), 0};
    const OutputEvent pushed = ring.push(chunk_of(random, 100));
    EXPECT_EQ(ring.unpacked_bytes(), 100u);
    const auto item = ring.poll_cursor(cursor);
    ASSERT_TRUE(item.has_value());
    // Comparing pointers, not contents, proves that the reader got the pushed buffer itself and no
    // copy.
    EXPECT_EQ(std::get<OutputEvent>(*item).bytes.get(), pushed.bytes.get());
}

}  // namespace
}  // namespace zenk::core::events

#pragma once

// OutputRing: the recent output of one pane, kept for several independent
// readers.
//
// Every chunk the pane produces is pushed once and receives a sequence number
// (from 0, never reused). The ring retains the newest `capacity` chunks; each
// reader owns an OutputCursor (the sequence it wants next) and polls at its own
// pace. A reader that fell behind the oldest retained chunk gets exactly one
// OutputGap telling what it lost, with a snapshot of the recent live buffer (the
// newest output bytes up to a byte budget, chunk boundaries remembered), and
// then continues with the oldest retained chunk.
//
// Each chunk is stored once as an immutable shared buffer: the retained chunk,
// the recent live buffer and every reader's OutputEvent share it, so fan-out
// to many readers copies no bytes. Only a gap copies (the snapshot).
//
// The retained chunks and the recent live buffer are two windows over one
// store of the newest chunks. pack() turns what the store holds as pushed
// into compressed runs of consecutive chunks, so that a pane whose output
// has stopped keeps its last chunks for a fraction of their size; a reader
// that asks for a packed chunk gets a buffer of its own, unpacked on the
// way out, with the same bytes. Pushing and reading chunks that were never
// packed cost what they did before.
//
// Thread-safety: external synchronization required. The owner keeps the ring
// in a zenk::async::Guarded<OutputRing> and holds the lock for one call at a time, never
// across a suspension point. What a poll hands out never refers to the ring's
// mutable state, so it stays valid after the lock is released.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace zenk::core::events {

// One chunk of output, immutable once pushed and shared by everyone who holds it.
using OutputBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// A chunk handed out by the ring, with the sequence it received.
struct OutputEvent {
    OutputBytes bytes;  // never null; may point at an empty chunk
    std::uint64_t sequence = 0;

    std::span<const std::uint8_t> view() const { return {bytes->data(), bytes->size()}; }
};

// Where one record of the recent live buffer begins within a snapshot.
struct RecentOutputBoundary {
    std::uint64_t sequence = 0;
    std::size_t offset = 0;
    bool starts_at_event_start = false;

    friend bool operator==(const RecentOutputBoundary&, const RecentOutputBoundary&) = default;
};

// A copy of the recent live buffer: its bytes joined, oldest first, and one
// boundary per record.
struct RecentOutputSnapshot {
    std::optional<std::uint64_t> oldest_sequence;
    std::optional<std::uint64_t> newest_sequence;
    std::vector<std::uint8_t> bytes;
    std::vector<RecentOutputBoundary> boundaries;

    // The tail of `bytes` from the first record whose sequence is >= `sequence`
    // (empty when there is none).
    std::span<const std::uint8_t> bytes_from_sequence(std::uint64_t sequence) const;
    // True when the record with exactly this sequence begins at its chunk's first byte.
    bool starts_at_event_start(std::uint64_t sequence) const;
    // The sequence of the first record whose sequence is >= `sequence`.
    std::optional<std::uint64_t> oldest_sequence_at_or_after(std::uint64_t sequence) const;
};

// What a reader that fell behind gets in place of the chunks it lost.
struct OutputGap {
    RecentOutputSnapshot recent;
    std::uint64_t expected_sequence = 0;  // the first chunk the reader missed
    std::uint64_t resume_sequence = 0;    // where the reader continues
    std::uint64_t missed_events = 0;      // resume_sequence - expected_sequence
    std::uint64_t newest_sequence = 0;    // newest sequence pushed so far (0 when none)
};

using OutputCursorItem = std::variant<OutputEvent, OutputGap>;

// A reader's position; a plain value owned by the reader.
struct OutputCursor {
    std::uint64_t next_sequence = 0;
    std::uint64_t missed_events = 0;  // total lost so far, saturating

    friend bool operator==(const OutputCursor&, const OutputCursor&) = default;
};

class OutputRing {
public:
    // What the pane output channel builds per pane.
    static constexpr std::size_t kPaneCapacity = 1024;
    static constexpr std::size_t kPaneRecentCapacity = 1048576;

    // Both capacities must be positive (a zero one is a broken invariant).
    OutputRing(std::size_t capacity, std::size_t recent_capacity);
    OutputRing(OutputRing&&) noexcept;
    OutputRing& operator=(OutputRing&&) noexcept;
    ~OutputRing();

    // Stores one chunk and gives it back with its sequence.
    OutputEvent push(std::vector<std::uint8_t> bytes);
    OutputEvent push(OutputBytes bytes);

    // The sequence the next push gives out; a cursor {next_sequence(), 0}
    // reads only chunks pushed from now on.
    std::uint64_t next_sequence() const { return next_sequence_; }
    // A cursor at the oldest retained chunk (or at next_sequence() when none).
    OutputCursor cursor_from_oldest() const { return {oldest_sequence(), 0}; }

    // The next item for this cursor, advancing it; nothing when it is up to date.
    std::optional<OutputCursorItem> poll_cursor(OutputCursor& cursor) const;
    // Up to `max` items; a gap always ends its batch.
    std::vector<OutputCursorItem> poll_cursor_batch(OutputCursor& cursor, std::size_t max) const;

    RecentOutputSnapshot recent_snapshot() const;

    // Forgets every retained chunk and the recent live buffer; sequences go on.
    void clear_retained();

    std::size_t capacity() const { return capacity_; }
    std::size_t retained() const { return count_; }
    std::size_t recent_capacity() const { return recent_capacity_; }
    std::size_t recent_len() const { return recent_len_; }

    // Packs every stored chunk not packed yet; the bytes that were packed.
    std::size_t pack();
    // Bytes of the stored chunks not packed yet.
    std::size_t unpacked_bytes() const { return unpacked_bytes_; }
    // Bytes the store holds: the unpacked chunks' bytes and the packed runs.
    std::size_t held_bytes() const;

private:
    struct PackedRun;

    // The sequence of the oldest chunk a reader can still get as an event.
    std::uint64_t oldest_sequence() const { return next_sequence_ - count_; }
    // The first sequence the store must keep: retained or in the recent buffer.
    std::uint64_t first_needed() const;
    std::uint64_t store_first() const;
    const PackedRun* run_of(std::uint64_t sequence) const;
    // The size of a stored chunk (pushing asks it of the oldest recent one).
    std::size_t size_of(std::uint64_t sequence) const {
        if (sequence >= unpacked_first_) [[likely]] {
            return unpacked_[static_cast<std::size_t>(sequence - unpacked_first_)]->size();
        }
        return packed_size_of(sequence);
    }
    std::size_t packed_size_of(std::uint64_t sequence) const;
    // The chunk's bytes, shared when unpacked, else unpacked into a buffer of its own.
    OutputBytes bytes_of(std::uint64_t sequence) const {
        if (sequence >= unpacked_first_) [[likely]] {
            return unpacked_[static_cast<std::size_t>(sequence - unpacked_first_)];
        }
        return packed_bytes_of(sequence);
    }
    OutputBytes packed_bytes_of(std::uint64_t sequence) const;
    // The unpacked bytes of a run (one run is kept unpacked for readers that
    // walk through packed chunks one by one).
    const std::vector<std::uint8_t>& unpacked(const PackedRun& run) const;
    void append_recent(std::size_t n, std::uint64_t sequence);
    void drop_unneeded();

    std::size_t capacity_;
    std::size_t count_ = 0;  // retained chunks: sequences next_sequence_ - count_ ..

    // The store: packed runs of consecutive chunks, oldest first, then the
    // chunks as pushed from unpacked_first_ to next_sequence_ - 1.
    std::deque<std::unique_ptr<PackedRun>> packed_;
    std::deque<OutputBytes> unpacked_;
    std::uint64_t unpacked_first_ = 0;
    std::size_t unpacked_bytes_ = 0;

    // The recent live buffer: the non-empty chunks from recent_first_ on,
    // the first without its first recent_cut_ bytes.
    std::uint64_t recent_first_ = 0;
    std::size_t recent_cut_ = 0;
    std::size_t recent_capacity_;
    std::size_t recent_len_ = 0;

    std::uint64_t next_sequence_ = 0;

    mutable const PackedRun* unpacked_run_ = nullptr;
    mutable std::vector<std::uint8_t> unpacked_bytes_of_run_;
};

}  // namespace zenk::core::events

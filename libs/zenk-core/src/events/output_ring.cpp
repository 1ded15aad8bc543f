/*
 * Stores a stream of output chunks under rising sequence numbers and hands them to readers that
 * each hold their own cursor. Two limits decide what stays: a number of chunks for cursors, and a
 * number of bytes for the recent window given to readers that fell behind. New chunks enter
 * unpacked; pack() moves them from the front into compressed runs, so packed chunks always precede
 * unpacked ones. Reading a packed chunk fills a one-run cache even in const methods, so concurrent
 * calls need locking from outside.
 */
#include "zenk/core/events/output_ring.hpp"

#include <zstd.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "events/invariant.hpp"

namespace zenk::core::events {

namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// The most bytes of chunks packed into one run: large enough that the
// compressor finds what repeats across chunks (a screenful of output repeats
// a lot), small enough that a reader asking for one packed chunk waits only
// for one run to unpack.
constexpr std::size_t kRunBytes = 65536;
// Fast compression: packing runs once when a pane's output stops, over up to
// a few MiB.
constexpr int kPackLevel = 1;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    // Compares before adding, because the unsigned sum would wrap round to a small number.
    return a > kMaxU64 - b ? kMaxU64 : a + b;
}

const OutputBytes& empty_chunk() {
    static const OutputBytes empty = std::make_shared<const std::vector<std::uint8_t>>();
    return empty;
}

}  // namespace

// Consecutive chunks, their bytes joined and compressed.
struct OutputRing::PackedRun {
    std::uint64_t first = 0;          // the sequence of its first chunk
    std::vector<std::uint32_t> ends;  // where each chunk ends in the joined bytes
    std::vector<std::uint8_t> packed;
    bool compressed = true;  // else `packed` holds the joined bytes as they are

    std::uint64_t end_sequence() const { return first + ends.size(); }
    std::size_t joined_size() const { return ends.empty() ? 0 : ends.back(); }
    // For chunks of 3, 0 and 5 bytes, ends is {3, 3, 8}: chunk 1 begins and ends at 3, and chunk 2
    // covers bytes 3 to 8.
    std::size_t begin_of(std::size_t i) const { return i == 0 ? 0 : ends[i - 1]; }
    std::size_t size_of(std::size_t i) const { return ends[i] - begin_of(i); }
    // Counts capacity, not size, which is why pack() shrinks both vectors.
    std::size_t held_bytes() const { return sizeof(*this) + ends.capacity() * sizeof(std::uint32_t) + packed.capacity(); }
};

std::span<const std::uint8_t> RecentOutputSnapshot::bytes_from_sequence(std::uint64_t sequence) const {
    for (const auto& boundary : boundaries) {
        // Boundaries rise by sequence, so the first hit is the nearest. Chunks without bytes have
        // no boundary, and asking for one yields the bytes of the next chunk that has some.
        if (boundary.sequence >= sequence) {
            return std::span<const std::uint8_t>(bytes).subspan(boundary.offset);
        }
    }
    return {};
}

bool RecentOutputSnapshot::starts_at_event_start(std::uint64_t sequence) const {
    for (const auto& boundary : boundaries) {
        // False for the oldest chunk when its front was cut off to fit the window, and for a
        // sequence without a boundary.
        if (boundary.sequence == sequence) return boundary.starts_at_event_start;
    }
    return false;
}

std::optional<std::uint64_t> RecentOutputSnapshot::oldest_sequence_at_or_after(std::uint64_t sequence) const {
    for (const auto& boundary : boundaries) {
        if (boundary.sequence >= sequence) return boundary.sequence;
    }
    return std::nullopt;
}

OutputRing::OutputRing(std::size_t capacity, std::size_t recent_capacity)
    : capacity_(capacity), recent_capacity_(recent_capacity) {
    if (capacity == 0) invariant_broken("output ring capacity must be positive");
    if (recent_capacity == 0) invariant_broken("recent live buffer capacity must be positive");
}

// Defaulted in this file because destroying the held runs needs the full definition of PackedRun.
OutputRing::OutputRing(OutputRing&&) noexcept = default;
OutputRing& OutputRing::operator=(OutputRing&&) noexcept = default;
OutputRing::~OutputRing() = default;

OutputEvent OutputRing::push(std::vector<std::uint8_t> bytes) {
    if (bytes.empty()) return push(empty_chunk());
    return push(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
}

OutputEvent OutputRing::push(OutputBytes bytes) {
    // A null pointer counts as an empty chunk, which still takes a sequence number and a place in
    // the ring.
    if (!bytes) bytes = empty_chunk();
    if (next_sequence_ == kMaxU64) invariant_broken("output ring sequence space exhausted");
    const std::uint64_t sequence = next_sequence_++;
    const std::size_t n = bytes->size();
    // Copies the pointer only, so the ring and the returned event share the same bytes.
    unpacked_.push_back(bytes);
    unpacked_bytes_ += n;
    // Must follow the push_back above: trimming the window looks up chunk sizes, and may walk as
    // far as this chunk.
    if (n != 0) append_recent(n, sequence);
    if (count_ < capacity_) ++count_;
    drop_unneeded();
    return OutputEvent{std::move(bytes), sequence};
}

std::uint64_t OutputRing::store_first() const { return packed_.empty() ? unpacked_first_ : packed_.front()->first; }

std::uint64_t OutputRing::first_needed() const {
    // A chunk must stay while either a cursor or the recent window can reach it. With an empty
    // window, next_sequence_ takes its place and leaves the decision to the oldest readable chunk.
    return std::min(oldest_sequence(), recent_len_ != 0 ? recent_first_ : next_sequence_);
}

const OutputRing::PackedRun* OutputRing::run_of(std::uint64_t sequence) const {
    // The last run that starts at or before the sequence.
    const auto after = std::upper_bound(packed_.begin(), packed_.end(), sequence,
                                        [](std::uint64_t s, const auto& run) { return s < run->first; });
    // With runs starting at 0 and 40, sequence 39 gives the first and 40 the second. The end of
    // the run is not checked: a sequence beyond the last run still returns that run, so callers
    // compare with unpacked_first_ or know that the chunk is packed.
    return after == packed_.begin() ? nullptr : std::prev(after)->get();
}

std::size_t OutputRing::packed_size_of(std::uint64_t sequence) const {
    const PackedRun* run = run_of(sequence);
    return run->size_of(static_cast<std::size_t>(sequence - run->first));
}

// Keeps the last run unpacked, so that a reader walking through its chunks decompresses it once.
// The returned reference holds only until another run is unpacked or the cache is released.
const std::vector<std::uint8_t>& OutputRing::unpacked(const PackedRun& run) const {
    if (unpacked_run_ == &run) return unpacked_bytes_of_run_;
    // Forgotten before the buffer is overwritten, so a failure below cannot leave half-written
    // bytes marked as a valid run.
    unpacked_run_ = nullptr;
    if (run.compressed) {
        unpacked_bytes_of_run_.resize(run.joined_size());
        const std::size_t n = ZSTD_decompress(unpacked_bytes_of_run_.data(), unpacked_bytes_of_run_.size(),
                                              run.packed.data(), run.packed.size());
        if (ZSTD_isError(n) || n != run.joined_size()) invariant_broken("packed output does not unpack to its size");
    } else {
        unpacked_bytes_of_run_ = run.packed;
    }
    unpacked_run_ = &run;
    return unpacked_bytes_of_run_;
}

OutputBytes OutputRing::packed_bytes_of(std::uint64_t sequence) const {
    const PackedRun& run = *run_of(sequence);
    const auto i = static_cast<std::size_t>(sequence - run.first);
    if (run.size_of(i) == 0) return empty_chunk();
    const std::vector<std::uint8_t>& joined = unpacked(run);
    const auto begin = joined.begin() + static_cast<std::ptrdiff_t>(run.begin_of(i));
    // The bytes are copied out because the event may outlive the cached run.
    return std::make_shared<const std::vector<std::uint8_t>>(begin, begin + static_cast<std::ptrdiff_t>(run.size_of(i)));
}

void OutputRing::append_recent(std::size_t n, std::uint64_t sequence) {
    if (n >= recent_capacity_) {
        // The chunk alone fills the budget: keep only its tail.
        recent_first_ = sequence;
        // With a capacity of 100 and a chunk of 250 bytes, the cut is 150 and the window is the
        // last 100 bytes.
        recent_cut_ = n - recent_capacity_;
        recent_len_ = recent_capacity_;
        return;
    }
    if (recent_len_ == 0) {
        recent_first_ = sequence;
        recent_cut_ = 0;
    }
    recent_len_ = recent_len_ > std::numeric_limits<std::size_t>::max() - n ? std::numeric_limits<std::size_t>::max()
                                                                             : recent_len_ + n;
    // Example with capacity 10 and chunks of 6 and 4: pushing 3 makes 13, so 3 bytes are cut from
    // the first chunk. Pushing 5 makes 15; the first chunk's remaining 3 bytes are fewer than the
    // excess, so it leaves the window, and 2 bytes are cut from the second.
    while (recent_len_ > recent_capacity_) {
        const std::size_t excess = recent_len_ - recent_capacity_;
        const std::size_t oldest = size_of(recent_first_) - recent_cut_;
        if (oldest > excess) {
            // Cut the front of the oldest record; the chunk itself stays intact.
            recent_cut_ += excess;
            recent_len_ -= excess;
        } else {
            recent_len_ -= oldest;
            // The next record is the next chunk with bytes (there is one: the
            // chunk just pushed).
            do {
                ++recent_first_;
            } while (size_of(recent_first_) == 0);
            recent_cut_ = 0;
        }
    }
}

void OutputRing::drop_unneeded() {
    const std::uint64_t needed = first_needed();
    // Runs are dropped only as a whole, so one needed chunk keeps its entire run.
    while (!packed_.empty() && packed_.front()->end_sequence() <= needed) {
        // The cache is matched by address, and a later run could be allocated at the same one, so
        // the pointer must be cleared before the run is freed.
        if (unpacked_run_ == packed_.front().get()) unpacked_run_ = nullptr;
        packed_.pop_front();
    }
    // A remaining run ends after the first needed chunk, so every unpacked chunk, being newer, is
    // needed too.
    if (!packed_.empty()) return;
    while (unpacked_first_ < needed) {
        unpacked_bytes_ -= unpacked_.front()->size();
        unpacked_.pop_front();
        ++unpacked_first_;
    }
}

// Returns how many chunk bytes left the unpacked store, not the memory saved: the size of the new
// runs is not subtracted.
std::size_t OutputRing::pack() {
    const std::size_t before = unpacked_bytes_;
    ZSTD_CCtx* context = ZSTD_createCCtx();
    std::vector<std::uint8_t> joined;
    while (!unpacked_.empty()) {
        auto run = std::make_unique<PackedRun>();
        run->first = unpacked_first_;
        joined.clear();
        while (!unpacked_.empty()) {
            const std::vector<std::uint8_t>& chunk = *unpacked_.front();
            // Chunks of 40000, 20000 and 10000 bytes give a run of the first two, and the third
            // starts the next. A chunk above kRunBytes gets a run of its own, since the limit only
            // closes a run that already has a chunk.
            const bool fits = joined.size() + chunk.size() <= kRunBytes;
            // The ends are stored in 32 bits, so the joined size must not exceed that range.
            const bool countable = chunk.size() <= std::numeric_limits<std::uint32_t>::max() - joined.size();
            if (!countable || (!fits && !run->ends.empty())) break;
            joined.insert(joined.end(), chunk.begin(), chunk.end());
            run->ends.push_back(static_cast<std::uint32_t>(joined.size()));
            // Must come before pop_front, which may free the chunk that the reference points to.
            unpacked_bytes_ -= chunk.size();
            unpacked_.pop_front();
            ++unpacked_first_;
        }
        // A chunk too long to count in a run stays as it is, and so does
        // everything after it.
        if (run->ends.empty()) break;
        run->ends.shrink_to_fit();
        if (!joined.empty()) {
            std::size_t n = 0;
            if (context != nullptr) {
                run->packed.resize(ZSTD_compressBound(joined.size()));
                n = ZSTD_compressCCtx(context, run->packed.data(), run->packed.size(), joined.data(), joined.size(),
                                      kPackLevel);
            }
            // Without a context, on an error, or when compression saves nothing, the joined bytes
            // are stored as they are, so packing still succeeds.
            if (context == nullptr || ZSTD_isError(n) || n >= joined.size()) {
                run->packed = joined;
                run->compressed = false;
            } else {
                run->packed.resize(n);
            }
            // The buffer was sized for the worst case, so the spare capacity is given back.
            run->packed.shrink_to_fit();
        }
        packed_.push_back(std::move(run));
    }
    ZSTD_freeCCtx(context);
    return before - unpacked_bytes_;
}

std::size_t OutputRing::held_bytes() const {
    std::size_t total = unpacked_bytes_;
    for (const auto& run : packed_) total += run->held_bytes();
    return total;
}

std::optional<OutputCursorItem> OutputRing::poll_cursor(OutputCursor& cursor) const {
    const std::uint64_t c = cursor.next_sequence;
    const std::uint64_t oldest = oldest_sequence();
    if (c < oldest) {
        const std::uint64_t missed = oldest - c;
        // Moving the cursor here makes the next poll return the oldest kept chunk. A cursor at 5
        // with oldest 12 reports 7 missed events and resumes at 12.
        cursor.next_sequence = oldest;
        cursor.missed_events = saturating_add(cursor.missed_events, missed);
        OutputGap gap;
        gap.recent = recent_snapshot();
        gap.expected_sequence = c;
        gap.resume_sequence = oldest;
        gap.missed_events = missed;
        gap.newest_sequence = next_sequence_ == 0 ? 0 : next_sequence_ - 1;
        return OutputCursorItem{std::move(gap)};
    }
    if (c >= next_sequence_) {
        // A reader that caught up reads no packed chunk: the run kept unpacked
        // for readers walking through them goes.
        if (unpacked_run_ != nullptr) {
            unpacked_run_ = nullptr;
            // Swapping with an empty vector releases the memory, which clear() would not do.
            std::vector<std::uint8_t>().swap(unpacked_bytes_of_run_);
        }
        return std::nullopt;
    }
    ++cursor.next_sequence;
    return OutputCursorItem{OutputEvent{bytes_of(c), c}};
}

std::vector<OutputCursorItem> OutputRing::poll_cursor_batch(OutputCursor& cursor, std::size_t max) const {
    std::vector<OutputCursorItem> items;
    if (max == 0) return items;
    while (items.size() < max) {
        auto item = poll_cursor(cursor);
        if (!item) break;
        // Never reserve more than the ring can hand out in one batch, and
        // nothing for a cursor that has caught up (every client, after each
        // chunk it draws, asks once more and finds nothing).
        if (items.empty()) {
            // The first poll has already moved the cursor, hence the + 1. With next_sequence_ at
            // 10 and a cursor that went from 7 to 8, this reserves 3, for chunks 7, 8 and 9.
            items.reserve(std::min<std::uint64_t>(max, next_sequence_ - std::min(cursor.next_sequence, next_sequence_) + 1));
        }
        const bool gap = std::holds_alternative<OutputGap>(*item);
        items.push_back(std::move(*item));
        // The caller gets the gap and its snapshot before any later chunk. Only a batch's first
        // poll can find a gap, so it comes back alone.
        if (gap) break;
    }
    return items;
}

RecentOutputSnapshot OutputRing::recent_snapshot() const {
    RecentOutputSnapshot snapshot;
    if (recent_len_ == 0) return snapshot;
    snapshot.bytes.reserve(recent_len_);
    const auto add = [&](std::uint64_t sequence, const std::uint8_t* data, std::size_t size) {
        if (size == 0) return;
        // Only the oldest chunk in the window can have lost its front; the others are copied
        // whole.
        const std::size_t cut = sequence == recent_first_ ? recent_cut_ : 0;
        snapshot.boundaries.push_back({sequence, snapshot.bytes.size(), cut == 0});
        snapshot.bytes.insert(snapshot.bytes.end(), data + cut, data + size);
    };
    std::uint64_t sequence = recent_first_;
    // run_of keeps returning the last run for sequences beyond it, so the comparison with
    // unpacked_first_ is what ends the packed part.
    for (const PackedRun* run = run_of(sequence); run != nullptr && sequence < unpacked_first_;
         run = run_of(sequence)) {
        const std::vector<std::uint8_t>& joined = unpacked(*run);
        for (; sequence < run->end_sequence(); ++sequence) {
            const auto i = static_cast<std::size_t>(sequence - run->first);
            add(sequence, joined.data() + run->begin_of(i), run->size_of(i));
        }
    }
    for (; sequence < next_sequence_; ++sequence) {
        const std::vector<std::uint8_t>& chunk = *unpacked_[static_cast<std::size_t>(sequence - unpacked_first_)];
        add(sequence, chunk.data(), chunk.size());
    }
    // A window with bytes has at least one chunk with bytes, so boundaries is not empty here.
    snapshot.oldest_sequence = snapshot.boundaries.front().sequence;
    snapshot.newest_sequence = snapshot.boundaries.back().sequence;
    return snapshot;
}

void OutputRing::clear_retained() {
    packed_.clear();
    unpacked_.clear();
    // next_sequence_ is not reset, so numbers are not reused. Both starting points move up to it,
    // which keeps the index of the next pushed chunk right.
    unpacked_first_ = next_sequence_;
    unpacked_bytes_ = 0;
    count_ = 0;
    recent_first_ = next_sequence_;
    recent_cut_ = 0;
    recent_len_ = 0;
    unpacked_run_ = nullptr;
    std::vector<std::uint8_t>().swap(unpacked_bytes_of_run_);
}

}  // namespace zenk::core::events

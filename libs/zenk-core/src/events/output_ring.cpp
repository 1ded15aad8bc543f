#include "zenk/core/events/output_ring.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "events/invariant.hpp"

namespace zenk::core::events {

namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > kMaxU64 - b ? kMaxU64 : a + b;
}

const OutputBytes& empty_chunk() {
    static const OutputBytes empty = std::make_shared<const std::vector<std::uint8_t>>();
    return empty;
}

}  // namespace

std::span<const std::uint8_t> RecentOutputSnapshot::bytes_from_sequence(std::uint64_t sequence) const {
    for (const auto& boundary : boundaries) {
        if (boundary.sequence >= sequence) {
            return std::span<const std::uint8_t>(bytes).subspan(boundary.offset);
        }
    }
    return {};
}

bool RecentOutputSnapshot::starts_at_event_start(std::uint64_t sequence) const {
    for (const auto& boundary : boundaries) {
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

OutputRing::OutputRing(std::size_t capacity, std::size_t recent_capacity) : recent_capacity_(recent_capacity) {
    if (capacity == 0) invariant_broken("output ring capacity must be positive");
    if (recent_capacity == 0) invariant_broken("recent live buffer capacity must be positive");
    slots_.resize(capacity);
}

OutputEvent OutputRing::push(std::vector<std::uint8_t> bytes) {
    if (bytes.empty()) return push(empty_chunk());
    return push(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
}

OutputEvent OutputRing::push(OutputBytes bytes) {
    if (!bytes) bytes = empty_chunk();
    if (next_sequence_ == kMaxU64) invariant_broken("output ring sequence space exhausted");
    const std::uint64_t sequence = next_sequence_++;
    if (!bytes->empty()) append_recent(bytes, sequence);
    OutputEvent event{std::move(bytes), sequence};
    append_event(event);
    return event;
}

void OutputRing::append_recent(const OutputBytes& bytes, std::uint64_t sequence) {
    const std::size_t n = bytes->size();
    if (n >= recent_capacity_) {
        // The chunk alone fills the budget: keep only its tail.
        recent_.clear();
        recent_.push_back({bytes, n - recent_capacity_, sequence, n == recent_capacity_});
        recent_len_ = recent_capacity_;
        return;
    }
    recent_.push_back({bytes, 0, sequence, true});
    recent_len_ = recent_len_ > std::numeric_limits<std::size_t>::max() - n ? std::numeric_limits<std::size_t>::max()
                                                                             : recent_len_ + n;
    while (recent_len_ > recent_capacity_) {
        const std::size_t excess = recent_len_ - recent_capacity_;
        RecentChunk& oldest = recent_.front();
        if (oldest.size() > excess) {
            // Cut the front of the oldest record; the shared chunk itself stays intact.
            oldest.offset += excess;
            oldest.starts_at_event_start = false;
            recent_len_ -= excess;
        } else {
            recent_len_ -= oldest.size();
            recent_.pop_front();
        }
    }
}

void OutputRing::append_event(OutputEvent event) {
    const std::size_t cap = slots_.size();
    if (count_ == cap) {
        // Full: the newest chunk takes the oldest one's slot.
        slots_[head_] = std::move(event);
        head_ = (head_ + 1) % cap;
        return;
    }
    slots_[(head_ + count_) % cap] = std::move(event);
    ++count_;
}

std::optional<OutputCursorItem> OutputRing::poll_cursor(OutputCursor& cursor) const {
    const std::uint64_t c = cursor.next_sequence;
    const std::uint64_t oldest = oldest_sequence();
    if (c < oldest) {
        const std::uint64_t missed = oldest - c;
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
    if (c >= next_sequence_) return std::nullopt;
    const std::size_t position = static_cast<std::size_t>(c - oldest);
    const OutputEvent& event = slots_[(head_ + position) % slots_.size()];
    ++cursor.next_sequence;
    return OutputCursorItem{event};
}

std::vector<OutputCursorItem> OutputRing::poll_cursor_batch(OutputCursor& cursor, std::size_t max) const {
    std::vector<OutputCursorItem> items;
    if (max == 0) return items;
    // Never reserve more than the ring can hand out in one batch.
    items.reserve(std::min<std::uint64_t>(max, next_sequence_ - std::min(cursor.next_sequence, next_sequence_) + 1));
    while (items.size() < max) {
        auto item = poll_cursor(cursor);
        if (!item) break;
        const bool gap = std::holds_alternative<OutputGap>(*item);
        items.push_back(std::move(*item));
        if (gap) break;
    }
    return items;
}

RecentOutputSnapshot OutputRing::recent_snapshot() const {
    RecentOutputSnapshot snapshot;
    if (recent_.empty()) return snapshot;
    snapshot.oldest_sequence = recent_.front().sequence;
    snapshot.newest_sequence = recent_.back().sequence;
    snapshot.bytes.reserve(recent_len_);
    snapshot.boundaries.reserve(recent_.size());
    for (const auto& record : recent_) {
        snapshot.boundaries.push_back({record.sequence, snapshot.bytes.size(), record.starts_at_event_start});
        const auto begin = record.bytes->begin() + static_cast<std::ptrdiff_t>(record.offset);
        snapshot.bytes.insert(snapshot.bytes.end(), begin, record.bytes->end());
    }
    return snapshot;
}

void OutputRing::clear_retained() {
    for (auto& slot : slots_) slot = OutputEvent{};
    head_ = 0;
    count_ = 0;
    recent_.clear();
    recent_len_ = 0;
}

}  // namespace zenk::core::events

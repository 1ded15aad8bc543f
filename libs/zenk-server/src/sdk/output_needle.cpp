/*
 * Searches a stream for a byte sequence with the Knuth-Morris-Pratt method, keeping only the
 * length of the partial match between calls. Chunks go straight to the byte search; a gap is first
 * reduced to its lost stretch, and the partial match survives only if that stretch follows on
 * directly.
 */
#include "sdk/output_needle.hpp"

#include <cstring>
#include <utility>

#include "zenk/types/broken_invariant.hpp"

namespace zenk::server {

OutputNeedle::OutputNeedle(std::vector<std::uint8_t> needle) : needle_(std::move(needle)) {
    if (needle_.empty()) throw BrokenInvariant("an output needle must not be empty");
    // For the needle "abab" the table becomes 0, 0, 1, 2: after a mismatch at the fourth byte, the
    // search goes on with one byte still matched.
    fallback_.assign(needle_.size(), 0);
    std::uint32_t k = 0;
    for (std::size_t i = 1; i < needle_.size(); ++i) {
        while (k > 0 && needle_[i] != needle_[k]) k = fallback_[k - 1];
        if (needle_[i] == needle_[k]) ++k;
        fallback_[i] = k;
    }
}

bool OutputNeedle::observe_bytes(std::span<const std::uint8_t> chunk) {
    const std::uint8_t* data = chunk.data();
    const std::size_t size = chunk.size();
    const std::size_t whole = needle_.size();
    const std::uint8_t first = needle_[0];
    // The carried length is below the needle's size, as a full match resets it, so needle_[q]
    // stays in range.
    std::size_t q = matched_;
    std::size_t i = 0;
    while (i < size) {
        if (q == 0) {
            // Nothing carried: skip straight to the next byte that can start
            // a match.
            const void* found = std::memchr(data + i, first, size - i);
            if (found == nullptr) break;
            i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data) + 1;
            q = 1;
        } else {
            const std::uint8_t byte = data[i++];
            while (q > 0 && needle_[q] != byte) q = fallback_[q - 1];
            if (needle_[q] == byte) ++q;
        }
        // A hit returns at once: the rest of the chunk is not read and no overlap is carried into
        // the next call.
        if (q == whole) {
            matched_ = 0;
            return true;
        }
    }
    matched_ = q;
    return false;
}

bool OutputNeedle::observe_item(const core::events::OutputCursorItem& item) {
    if (const auto* chunk = std::get_if<core::events::OutputEvent>(&item)) return observe_bytes(chunk->view());
    const auto& gap = std::get<core::events::OutputGap>(item);
    if (!lost_output_is_continuous(gap)) forget_seen();
    return observe_bytes(lost_output(gap));
}

std::span<const std::uint8_t> lost_output(const core::events::OutputGap& gap) {
    const auto& recent = gap.recent;
    std::span<const std::uint8_t> bytes(recent.bytes);
    // Both ends start at the end of the bytes, giving an empty stretch unless a boundary moves
    // them. With boundaries 5 at 0, 6 at 10 and 7 at 25, expecting 6 and resuming at 7 gives bytes
    // 10 to 24.
    std::size_t begin = bytes.size();
    std::size_t end = bytes.size();
    bool begun = false;
    for (const auto& boundary : recent.boundaries) {
        if (!begun && boundary.sequence >= gap.expected_sequence) {
            begin = boundary.offset;
            begun = true;
        }
        if (boundary.sequence >= gap.resume_sequence) {
            end = boundary.offset;
            break;
        }
    }
    if (!begun || end <= begin) return {};
    return bytes.subspan(begin, end - begin);
}

bool lost_output_is_continuous(const core::events::OutputGap& gap) {
    const auto oldest = gap.recent.oldest_sequence_at_or_after(gap.expected_sequence);
    return oldest && *oldest == gap.expected_sequence && gap.recent.starts_at_event_start(gap.expected_sequence);
}

}  // namespace zenk::server

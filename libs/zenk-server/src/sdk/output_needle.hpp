// OutputNeedle: looks for one byte sequence (the needle) in a pane's output
// as it arrives, chunk by chunk.
//
// Only where a new match can end is searched: the state carried between
// chunks is the length of the longest start of the needle that the output
// seen so far ends with (so a needle split across chunks is found), and each
// byte is looked at a bounded number of times on average, whatever the
// needle (a prefix table, built once, says where to go on after a mismatch).
// The time is linear in the output plus the needle; the memory is the
// needle and its table.
//
// A gap in the output (the reader fell behind the channel's ring) keeps the
// match going only when the lost stretch is continuous with what was seen;
// otherwise what was seen before it is forgotten.
//
// Thread-safety: a plain value; external synchronization required.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "zenk/core/events/output_ring.hpp"

namespace zenk::server {

class OutputNeedle {
public:
    // `needle` must not be empty (a broken invariant otherwise).
    explicit OutputNeedle(std::vector<std::uint8_t> needle);

    // Feeds the bytes that follow everything fed so far; true when the needle
    // ends in them. An empty chunk matches nothing and changes nothing.
    bool observe_bytes(std::span<const std::uint8_t> chunk);
    // Feeds one item of a pane output receiver: a chunk as above; a gap as
    // the lost stretch, after forgetting what was seen when that stretch is
    // not continuous with it.
    bool observe_item(const core::events::OutputCursorItem& item);
    // Forgets what was seen.
    void forget_seen() { matched_ = 0; }

    // How many bytes of the output seen so far still count towards a match
    // (at most the needle's length minus one).
    std::size_t carried() const { return matched_; }
    std::size_t size() const { return needle_.size(); }

private:
    std::vector<std::uint8_t> needle_;
    // fallback_[i]: the length of the longest proper start of the needle
    // that ends the needle's first i + 1 bytes.
    std::vector<std::uint32_t> fallback_;
    std::size_t matched_ = 0;
};

// The part of a gap's snapshot that the reader lost: from the first missed
// chunk up to where the reader resumes (chunks from there on come again as
// chunks). Empty when the snapshot holds none of it.
std::span<const std::uint8_t> lost_output(const core::events::OutputGap& gap);
// True when the snapshot holds the lost stretch from its very first byte, so
// it continues what the reader saw before the gap.
bool lost_output_is_continuous(const core::events::OutputGap& gap);

}  // namespace zenk::server

// LineRing: the scroll-back history, oldest line first. Pushing the newest
// and dropping the oldest line are constant time; any line is found in
// constant time.
//
// Lines are packed into blocks of a fixed number of lines (a power of two,
// chosen from the history limit: about a sixteenth of it, between 1 and
// 1024), each block one allocation: the end offsets of its lines, then the
// lines one after another, each its flags byte, its time as a difference
// from the block's first line (zigzag LEB128, one byte while the clock
// stands still) and its frozen cells. So a line costs its encoding and
// about six bytes, and no allocation of its own. Only the newest block has
// room to spare (it is trimmed when full) and only the oldest holds lines
// already dropped, so what is held past the lines themselves stays within
// about two blocks.
//
// A ring can also share another's blocks (share(): a stretch of the
// history taken at one moment without copying it): a block held by more
// than one ring is never written, the ring that would write it copies it
// first, and the last ring to let it go frees it.
//
// Plain value (copying copies every line); external synchronization
// required for each ring, and none between rings that share blocks: a
// shared ring may be read on one thread while the one it was taken from
// changes on another. Lines handed out (FrozenLine) are views into the
// ring, valid until it next changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "zenk/core/grid/frozen_line.hpp"

namespace zenk::core {

class LineRing {
public:
    // Blocks sized for a history of up to `limit` lines.
    explicit LineRing(std::uint64_t limit = 0);
    LineRing(const LineRing& other);
    LineRing(LineRing&& other) noexcept;
    LineRing& operator=(const LineRing& other);
    LineRing& operator=(LineRing&& other) noexcept;
    ~LineRing();

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Lines per block.
    std::size_t block_lines() const { return std::size_t{1} << shift_; }

    // Line i; 0 is the oldest.
    FrozenLine operator[](std::size_t i) const;

    // Lines first .. first + count - 1 (those of them that exist) as a ring
    // of their own, holding the blocks they lie in rather than copies: only
    // the block counts change here, and the lines stay as they are now
    // whatever this ring does next.
    LineRing share(std::size_t first, std::size_t count) const;

    void push_back(std::span<const std::uint8_t> cells, std::int64_t time, std::uint8_t flags);
    void pop_front();
    void pop_back();
    // Removes line i, keeping the order of the others.
    void erase(std::size_t i);
    // Empties the ring and releases its memory.
    void clear();
    // Blocks sized for a history of up to `limit` lines from now on (the
    // lines held are packed again when that changes the block size).
    void set_limit(std::uint64_t limit);

    // Bytes allocated for the lines and the block table.
    std::size_t memory_bytes() const;

private:
    struct Block {
        std::uint8_t* data = nullptr;  // end offsets (uint32 per line), then the lines
        std::uint32_t capacity = 0;
        std::uint32_t used = 0;
        std::int64_t base_time = 0;  // the time of the block's first line
    };

    static unsigned shift_for(std::uint64_t limit);
    std::size_t mask() const { return (std::size_t{1} << shift_) - 1; }
    std::size_t ends_bytes() const { return sizeof(std::uint32_t) << shift_; }
    const Block& block_of(std::uint64_t seq) const {
        return blocks_[head_ + static_cast<std::size_t>((seq >> shift_) - (first_seq_ >> shift_))];
    }
    static std::uint32_t end_at(const Block& block, std::size_t p);
    void start_block(std::int64_t time, std::size_t need);
    void drop_head_block();
    void release();

    std::vector<Block> blocks_;   // blocks_[head_] holds the oldest line
    std::size_t head_ = 0;
    std::uint64_t first_seq_ = 0;  // the oldest line's number; line i is first_seq_ + i
    std::size_t size_ = 0;
    unsigned shift_ = 0;          // log2 of the lines per block
    std::uint32_t estimate_ = 0;  // line bytes of the last full block: the next block's first size
};

}  // namespace zenk::core

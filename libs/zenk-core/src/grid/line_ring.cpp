#include "zenk/core/grid/line_ring.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace zenk::core {
namespace {

// 1024 lines a block at most. Blocks are the history's long-lived
// allocations; while output floods in, the output channel's chunks come and
// go between them, and every gap they leave between two blocks keeps parts
// of pages the allocator cannot give back. Fewer, larger blocks leave fewer
// gaps (128-line blocks kept about a third of a long history's size again).
constexpr unsigned kMaxShift = 10;
// A new block's first allocation when nothing is known of its lines yet,
// per line, and at most: a large history that holds only a few lines does
// not reserve room for a thousand.
constexpr std::size_t kFirstLineGuess = 48;
constexpr std::size_t kFirstBlockGuess = 8192;

// A block's allocation begins with the number of rings holding it (a
// shared ring holds blocks of the ring it was taken from); its lines
// follow, as aligned as the allocation itself.
using Holders = std::atomic<std::uint32_t>;
constexpr std::size_t kHoldersBytes = alignof(std::max_align_t);
static_assert(sizeof(Holders) <= kHoldersBytes);

Holders& holders(std::uint8_t* data) { return *std::launder(reinterpret_cast<Holders*>(data - kHoldersBytes)); }

std::uint8_t* allocate(std::size_t bytes) {
    void* p = std::malloc(kHoldersBytes + bytes);
    if (p == nullptr) throw std::bad_alloc();
    new (p) Holders(1);
    return static_cast<std::uint8_t*>(p) + kHoldersBytes;
}

// Only for a block no other ring holds.
std::uint8_t* reallocate(std::uint8_t* data, std::size_t bytes) {
    void* p = std::realloc(data - kHoldersBytes, kHoldersBytes + bytes);
    if (p == nullptr) throw std::bad_alloc();
    new (p) Holders(1);
    return static_cast<std::uint8_t*>(p) + kHoldersBytes;
}

// The last ring to let a block go frees it. The count only falls while a
// block is shared: rings that hold it are made only from one that does.
void let_go(std::uint8_t* data) {
    if (data != nullptr && holders(data).fetch_sub(1, std::memory_order_acq_rel) == 1) {
        holders(data).~Holders();
        std::free(data - kHoldersBytes);
    }
}

bool is_shared(std::uint8_t* data) { return holders(data).load(std::memory_order_acquire) > 1; }

std::uint64_t zigzag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}

std::int64_t unzigzag(std::uint64_t v) { return static_cast<std::int64_t>((v >> 1) ^ (~(v & 1) + 1)); }

std::size_t varint_size(std::uint64_t v) {
    std::size_t n = 1;
    for (; v >= 0x80; v >>= 7) ++n;
    return n;
}

// The time as stored: its difference from the block's base, wrapping.
std::uint64_t time_delta(std::int64_t time, std::int64_t base) {
    return zigzag(static_cast<std::int64_t>(static_cast<std::uint64_t>(time) - static_cast<std::uint64_t>(base)));
}

}  // namespace

unsigned LineRing::shift_for(std::uint64_t limit) {
    const std::uint64_t lines = std::clamp<std::uint64_t>(limit / 16, 1, std::uint64_t{1} << kMaxShift);
    return static_cast<unsigned>(std::bit_width(lines) - 1);
}

LineRing::LineRing(std::uint64_t limit) : shift_(shift_for(limit)) {}

LineRing::LineRing(const LineRing& other)
    : head_(0), first_seq_(other.first_seq_), size_(other.size_), shift_(other.shift_), estimate_(other.estimate_) {
    blocks_.reserve(other.blocks_.size() - other.head_);
    for (std::size_t b = other.head_; b < other.blocks_.size(); ++b) {
        Block copy = other.blocks_[b];
        copy.data = allocate(copy.used);
        copy.capacity = copy.used;
        std::memcpy(copy.data, other.blocks_[b].data, copy.used);
        blocks_.push_back(copy);
    }
}

LineRing::LineRing(LineRing&& other) noexcept
    : blocks_(std::move(other.blocks_)),
      head_(other.head_),
      first_seq_(other.first_seq_),
      size_(other.size_),
      shift_(other.shift_),
      estimate_(other.estimate_) {
    other.blocks_.clear();
    other.head_ = 0;
    other.first_seq_ = 0;
    other.size_ = 0;
}

LineRing& LineRing::operator=(const LineRing& other) {
    if (this != &other) *this = LineRing(other);
    return *this;
}

LineRing& LineRing::operator=(LineRing&& other) noexcept {
    if (this != &other) {
        release();
        blocks_ = std::move(other.blocks_);
        head_ = other.head_;
        first_seq_ = other.first_seq_;
        size_ = other.size_;
        shift_ = other.shift_;
        estimate_ = other.estimate_;
        other.blocks_.clear();
        other.head_ = 0;
        other.first_seq_ = 0;
        other.size_ = 0;
    }
    return *this;
}

LineRing::~LineRing() { release(); }

void LineRing::release() {
    for (std::size_t b = head_; b < blocks_.size(); ++b) let_go(blocks_[b].data);
    blocks_.clear();
    head_ = 0;
}

std::uint32_t LineRing::end_at(const Block& block, std::size_t p) {
    std::uint32_t end;
    std::memcpy(&end, block.data + p * sizeof end, sizeof end);
    return end;
}

FrozenLine LineRing::operator[](std::size_t i) const {
    const std::uint64_t seq = first_seq_ + i;
    const Block& block = block_of(seq);
    const std::size_t p = static_cast<std::size_t>(seq) & mask();
    const std::uint32_t begin = p == 0 ? static_cast<std::uint32_t>(ends_bytes()) : end_at(block, p - 1);
    const std::uint8_t* r = block.data + begin;
    const std::uint8_t* const end = block.data + end_at(block, p);
    FrozenLine line;
    line.flags = *r++;
    std::uint64_t delta = 0;
    for (unsigned shift = 0;; shift += 7) {
        const std::uint8_t b = *r++;
        delta |= std::uint64_t{b & 0x7Fu} << shift;
        if (b < 0x80) break;
    }
    line.time = static_cast<std::int64_t>(static_cast<std::uint64_t>(block.base_time) +
                                          static_cast<std::uint64_t>(unzigzag(delta)));
    line.cells = {r, end};
    return line;
}

LineRing LineRing::share(std::size_t first, std::size_t count) const {
    LineRing out;
    out.shift_ = shift_;
    out.estimate_ = estimate_;
    first = std::min(first, size_);
    count = std::min(count, size_ - first);
    if (count == 0) return out;
    // The lines keep their numbers, so that they sit in the blocks as here.
    out.first_seq_ = first_seq_ + first;
    out.size_ = count;
    const std::uint64_t last = out.first_seq_ + count - 1;
    const std::size_t from = head_ + static_cast<std::size_t>((out.first_seq_ >> shift_) - (first_seq_ >> shift_));
    const std::size_t to = head_ + static_cast<std::size_t>((last >> shift_) - (first_seq_ >> shift_));
    out.blocks_.reserve(to - from + 1);
    for (std::size_t b = from; b <= to; ++b) {
        holders(blocks_[b].data).fetch_add(1, std::memory_order_relaxed);
        out.blocks_.push_back(blocks_[b]);
    }
    // The newest block shared ends at the last line taken.
    out.blocks_.back().used = end_at(out.blocks_.back(), static_cast<std::size_t>(last) & mask());
    return out;
}

void LineRing::start_block(std::int64_t time, std::size_t need) {
    if (head_ > 0 && head_ * 2 >= blocks_.size()) {
        blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    const std::size_t guess = estimate_ != 0 ? estimate_ : std::min(kFirstLineGuess << shift_, kFirstBlockGuess);
    const std::size_t capacity = ends_bytes() + std::max(guess, need);
    Block block;
    block.data = allocate(capacity);
    block.capacity = static_cast<std::uint32_t>(capacity);
    block.used = static_cast<std::uint32_t>(ends_bytes());
    block.base_time = time;
    blocks_.push_back(block);
}

void LineRing::push_back(std::span<const std::uint8_t> cells, std::int64_t time, std::uint8_t flags) {
    if (size_ == 0) {
        release();
        first_seq_ = 0;
    }
    const std::uint64_t seq = first_seq_ + size_;
    const std::size_t p = static_cast<std::size_t>(seq) & mask();
    if (p == 0 || blocks_.size() == head_) start_block(time, 0);
    Block& block = blocks_.back();
    const std::uint64_t delta = time_delta(time, block.base_time);
    const std::size_t need = 1 + varint_size(delta) + cells.size();
    if (is_shared(block.data)) {
        // Another ring reads the block: this one writes to a copy of its own.
        const std::size_t capacity = std::max<std::size_t>(block.capacity, block.used + need);
        std::uint8_t* copy = allocate(capacity);
        std::memcpy(copy, block.data, block.used);
        let_go(block.data);
        block.data = copy;
        block.capacity = static_cast<std::uint32_t>(capacity);
    } else if (block.used + need > block.capacity) {
        const std::size_t capacity = std::max<std::size_t>(std::size_t{block.capacity} * 2, block.used + need);
        block.data = reallocate(block.data, capacity);
        block.capacity = static_cast<std::uint32_t>(capacity);
    }
    std::uint8_t* w = block.data + block.used;
    *w++ = flags;
    std::uint64_t v = delta;
    for (; v >= 0x80; v >>= 7) *w++ = static_cast<std::uint8_t>(v | 0x80);
    *w++ = static_cast<std::uint8_t>(v);
    if (!cells.empty()) std::memcpy(w, cells.data(), cells.size());
    block.used += static_cast<std::uint32_t>(need);
    std::memcpy(block.data + p * sizeof block.used, &block.used, sizeof block.used);
    ++size_;
    if (p == mask()) {
        // The block is full: it keeps only what it holds.
        estimate_ = block.used - static_cast<std::uint32_t>(ends_bytes());
        if (block.capacity > block.used + block.used / 16) {
            block.data = reallocate(block.data, block.used);
            block.capacity = block.used;
        }
    }
}

void LineRing::drop_head_block() {
    let_go(blocks_[head_].data);
    blocks_[head_] = Block{};
    ++head_;
}

void LineRing::pop_front() {
    if (size_ == 0) return;
    ++first_seq_;
    --size_;
    if (size_ == 0) {
        release();
        first_seq_ = 0;
        return;
    }
    // The oldest block's last line went: the block goes.
    if ((static_cast<std::size_t>(first_seq_) & mask()) == 0) drop_head_block();
}

void LineRing::pop_back() {
    if (size_ == 0) return;
    --size_;
    if (size_ == 0) {
        release();
        first_seq_ = 0;
        return;
    }
    const std::size_t p = static_cast<std::size_t>(first_seq_ + size_) & mask();
    if (p == 0) {
        // The newest block held only this line (the oldest block is another).
        let_go(blocks_.back().data);
        blocks_.pop_back();
        return;
    }
    Block& block = blocks_.back();
    block.used = end_at(block, p - 1);
}

void LineRing::erase(std::size_t i) {
    if (i >= size_) return;
    if (i == 0) {
        pop_front();
        return;
    }
    // The lines after it are taken off and put back.
    struct Saved {
        std::size_t offset;
        std::size_t length;
        std::int64_t time;
        std::uint8_t flags;
    };
    std::vector<Saved> saved;
    std::vector<std::uint8_t> bytes;
    saved.reserve(size_ - i - 1);
    for (std::size_t j = i + 1; j < size_; ++j) {
        const FrozenLine line = (*this)[j];
        saved.push_back({bytes.size(), line.cells.size(), line.time, line.flags});
        bytes.insert(bytes.end(), line.cells.begin(), line.cells.end());
    }
    while (size_ > i) pop_back();
    for (const Saved& s : saved) push_back({bytes.data() + s.offset, s.length}, s.time, s.flags);
}

void LineRing::clear() {
    release();
    blocks_.shrink_to_fit();
    first_seq_ = 0;
    size_ = 0;
    estimate_ = 0;
}

void LineRing::set_limit(std::uint64_t limit) {
    const unsigned shift = shift_for(limit);
    if (shift == shift_) return;
    if (size_ == 0) {
        clear();
        shift_ = shift;
        return;
    }
    LineRing packed(limit);
    for (std::size_t i = 0; i < size_; ++i) {
        const FrozenLine line = (*this)[i];
        packed.push_back(line.cells, line.time, line.flags);
    }
    *this = std::move(packed);
}

std::size_t LineRing::memory_bytes() const {
    std::size_t total = blocks_.capacity() * sizeof(Block);
    for (std::size_t b = head_; b < blocks_.size(); ++b) total += blocks_[b].capacity;
    return total;
}

}  // namespace zenk::core

// FrozenLine: a history line, encoded compactly once it scrolled off the
// screen (history lines never change in place; they are only read, dropped,
// or rebuilt by a reflow).
//
// The cells are kept as runs of equal style, width and flags: a run header,
// the style written out in full (so a frozen line needs no table and moves
// between grids as it is), a count and the characters as UTF-8. Trailing
// pristine blanks are left out. Lines of up to kInlineBytes encoded bytes
// need no allocation of their own.
//
// Plain value (moving is cheap, copying copies the bytes); external
// synchronization required. Heap bytes are allocated in whole kHeapGrain
// blocks, so a line given new bytes of about the same length (the oldest
// history line turned into the newest) keeps its allocation.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

namespace zenk::core {

class FrozenLine {
public:
    static constexpr std::size_t kInlineBytes = 24;
    static constexpr std::size_t kHeapGrain = 16;

    std::int64_t time = 0;
    std::uint8_t flags = 0;

    FrozenLine() = default;
    FrozenLine(std::span<const std::uint8_t> bytes, std::int64_t time, std::uint8_t flags);
    FrozenLine(const FrozenLine& other) : time(other.time), flags(other.flags) { assign(other.bytes()); }
    FrozenLine(FrozenLine&& other) noexcept : time(other.time), flags(other.flags) { take(other); }
    FrozenLine& operator=(const FrozenLine& other) {
        if (this != &other) {
            time = other.time;
            flags = other.flags;
            assign(other.bytes());
        }
        return *this;
    }
    FrozenLine& operator=(FrozenLine&& other) noexcept {
        if (this != &other) {
            release();
            time = other.time;
            flags = other.flags;
            take(other);
        }
        return *this;
    }
    ~FrozenLine() { release(); }

    bool wrapped() const { return (flags & 0x01) != 0; }
    // New contents, reusing the allocation when it fits.
    void replace(std::span<const std::uint8_t> bytes, std::int64_t new_time, std::uint8_t new_flags) {
        time = new_time;
        flags = new_flags;
        assign(bytes);
    }
    std::span<const std::uint8_t> bytes() const {
        return {size_ > kInlineBytes ? storage_.heap : storage_.inline_bytes, size_};
    }
    // Bytes held outside the line itself.
    std::size_t heap_bytes() const { return size_ > kInlineBytes ? heap_capacity(size_) : 0; }

private:
    static std::size_t heap_capacity(std::size_t size) { return (size + kHeapGrain - 1) / kHeapGrain * kHeapGrain; }
    void assign(std::span<const std::uint8_t> bytes);
    void release() {
        if (size_ > kInlineBytes) delete[] storage_.heap;
        size_ = 0;
    }
    void take(FrozenLine& other) {
        size_ = other.size_;
        std::memcpy(&storage_, &other.storage_, sizeof storage_);
        other.size_ = 0;
    }

    std::uint32_t size_ = 0;
    union Storage {
        std::uint8_t* heap;
        std::uint8_t inline_bytes[kInlineBytes];
    } storage_{};
};

}  // namespace zenk::core

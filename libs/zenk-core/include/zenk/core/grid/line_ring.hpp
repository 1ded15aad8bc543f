// LineRing: the scroll-back history, a ring of frozen lines, oldest first.
// Pushing the newest and dropping the oldest line are constant time.
//
// External synchronization required.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "zenk/core/grid/frozen_line.hpp"

namespace zenk::core {

class LineRing {
public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return slots_.size(); }

    // 0 is the oldest line.
    FrozenLine& operator[](std::size_t i) { return slots_[slot(i)]; }
    const FrozenLine& operator[](std::size_t i) const { return slots_[slot(i)]; }

    void push_back(FrozenLine line);
    FrozenLine pop_front();
    // Drops the oldest line and appends a new one in its slot (which keeps
    // its allocation when it fits); a push_back when the ring is empty.
    void replace_oldest(std::span<const std::uint8_t> bytes, std::int64_t time, std::uint8_t flags);
    FrozenLine pop_back();
    // Removes line i, keeping the order of the others.
    void erase(std::size_t i);
    // Empties the ring and releases its memory.
    void clear();

private:
    std::size_t slot(std::size_t i) const {
        const std::size_t s = head_ + i;
        return s >= slots_.size() ? s - slots_.size() : s;
    }
    void grow();

    std::vector<FrozenLine> slots_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace zenk::core

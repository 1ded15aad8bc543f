// LineRing: the scroll-back history, a ring of lines, oldest first. Pushing
// the newest and dropping the oldest line are constant time, and a full ring
// hands the dropped line back so its cell buffer can be reused.
//
// External synchronization required.
#pragma once

#include <cstddef>
#include <vector>

#include "zenk/core/grid/grid_line.hpp"

namespace zenk::core {

class LineRing {
public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return slots_.size(); }

    // 0 is the oldest line.
    GridLine& operator[](std::size_t i) { return slots_[slot(i)]; }
    const GridLine& operator[](std::size_t i) const { return slots_[slot(i)]; }
    GridLine& front() { return (*this)[0]; }
    GridLine& back() { return (*this)[size_ - 1]; }

    void push_back(GridLine line);
    GridLine pop_front();
    GridLine pop_back();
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

    std::vector<GridLine> slots_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace zenk::core

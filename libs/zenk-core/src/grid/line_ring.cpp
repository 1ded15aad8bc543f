#include "zenk/core/grid/line_ring.hpp"

#include <utility>

namespace zenk::core {

void LineRing::grow() {
    std::vector<FrozenLine> bigger;
    bigger.resize(slots_.empty() ? 64 : slots_.size() * 2);
    for (std::size_t i = 0; i < size_; ++i) bigger[i] = std::move((*this)[i]);
    slots_ = std::move(bigger);
    head_ = 0;
}

void LineRing::push_back(FrozenLine line) {
    if (size_ == slots_.size()) grow();
    slots_[slot(size_)] = std::move(line);
    ++size_;
}

FrozenLine LineRing::pop_front() {
    FrozenLine line = std::move(slots_[head_]);
    head_ = slot(1);
    --size_;
    if (size_ == 0) head_ = 0;
    return line;
}

void LineRing::replace_oldest(std::span<const std::uint8_t> bytes, std::int64_t time, std::uint8_t flags) {
    if (size_ == 0) {
        push_back(FrozenLine(bytes, time, flags));
        return;
    }
    // The oldest slot becomes the newest: the ring turns by one.
    slots_[head_].replace(bytes, time, flags);
    if (size_ == slots_.size()) {
        head_ = slot(1);
        return;
    }
    // Not full: the slot after the newest takes the line.
    std::swap(slots_[head_], slots_[slot(size_)]);
    head_ = slot(1);
}

FrozenLine LineRing::pop_back() {
    FrozenLine line = std::move((*this)[size_ - 1]);
    --size_;
    if (size_ == 0) head_ = 0;
    return line;
}

void LineRing::erase(std::size_t i) {
    for (std::size_t j = i; j + 1 < size_; ++j) (*this)[j] = std::move((*this)[j + 1]);
    (*this)[size_ - 1] = FrozenLine();
    --size_;
    if (size_ == 0) head_ = 0;
}

void LineRing::clear() {
    slots_ = {};
    head_ = 0;
    size_ = 0;
}

}  // namespace zenk::core

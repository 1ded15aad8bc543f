/*
 * Keeps unread bytes between start_ and end_ in one growable block, where buf_ may extend past
 * end_. Input arrives either by push(), which copies it, or by room() and then commit(), which let
 * the caller write straight into the block. Adding input can move the bytes, so earlier views
 * become invalid.
 */
#include "zenk/proto/read_buffer.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace zenk::proto {

void* ReadBuffer::map_populated(std::size_t bytes) {
    // MAP_POPULATE has the pages faulted in now rather than at first touch.
    void* at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (at == MAP_FAILED) throw std::bad_alloc();
    return at;
}

void ReadBuffer::unmap(void* at, std::size_t bytes) { ::munmap(at, bytes); }

void ReadBuffer::push(ByteView bytes) {
    // Moves the unread bytes down only once at least half is consumed: with 60 of 100 consumed, 40
    // are moved. The cost thus never exceeds the bytes already read.
    if (start_ > 0 && start_ * 2 >= end_) {
        std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    if (end_ + bytes.size() > buf_.size()) buf_.resize(std::max(end_ + bytes.size(), buf_.size() * 2));
    std::copy(bytes.begin(), bytes.end(), buf_.begin() + static_cast<std::ptrdiff_t>(end_));
    end_ += bytes.size();
}

std::span<std::uint8_t> ReadBuffer::room(std::size_t n) {
    if (start_ > 0) {
        std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    if (end_ + n > buf_.size()) buf_.resize(end_ + n);
    return std::span<std::uint8_t>(buf_).subspan(end_, n);
}

// n must not exceed what room() was asked for, with no other change to the buffer in between.
void ReadBuffer::commit(std::size_t n) { end_ += n; }

void ReadBuffer::clear() {
    buf_.clear();
    start_ = 0;
    end_ = 0;
}

void ReadBuffer::release_spare() {
    constexpr std::size_t kKeptRoom = 65536;
    // Small blocks, and those at least half full, are kept to avoid pointless copying.
    if (buf_.capacity() <= kKeptRoom || buf_.capacity() <= 2 * size()) return;
    decltype(buf_) kept(buf_.begin() + static_cast<std::ptrdiff_t>(start_),
                        buf_.begin() + static_cast<std::ptrdiff_t>(end_));
    buf_ = std::move(kept);
    end_ -= start_;
    start_ = 0;
}

Bytes ReadBuffer::take() {
    Bytes rest(buf_.begin() + static_cast<std::ptrdiff_t>(start_), buf_.begin() + static_cast<std::ptrdiff_t>(end_));
    clear();
    return rest;
}

}  // namespace zenk::proto

/*
 * Keeps unread bytes at the tail of one buffer, with start_ marking where they begin, and reclaims
 * the read part before them only now and then.
 */
#include "zenk/proto/read_buffer.hpp"

#include <vector>

namespace zenk::proto {

void ReadBuffer::push(ByteView bytes) {
    // Waiting until half the buffer is read means an erase never moves more bytes than it drops.
    if (start_ > 0 && start_ * 2 >= buf_.size()) {
        buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buf_.insert(buf_.end(), bytes.begin(), bytes.end());
}

void ReadBuffer::clear() {
    buf_.clear();
    start_ = 0;
}

void ReadBuffer::release_spare() {
    constexpr std::size_t kKeptRoom = 65536;
    if (buf_.capacity() <= kKeptRoom || buf_.capacity() <= 2 * size()) return;
    Bytes kept(buf_.begin() + static_cast<std::ptrdiff_t>(start_), buf_.end());
    buf_ = std::move(kept);
    start_ = 0;
}

Bytes ReadBuffer::take() {
    Bytes rest(buf_.begin() + static_cast<std::ptrdiff_t>(start_), buf_.end());
    clear();
    return rest;
}

}  // namespace zenk::proto

// ReadBuffer: bytes read from a connection and not yet consumed, for a
// decoder that takes one message at a time from the front (the frame and
// attach-stream decoders).
//
// Consumed bytes are dropped lazily, once they are the larger part of the
// buffer, so several messages in one read are not moved once per message.
// Belongs to the one task that reads the connection; not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "zenk/proto/codec_fwd.hpp"

namespace zenk::proto {

class ReadBuffer {
public:
    void push(ByteView bytes);
    // Room for `n` more bytes at the end, for a read to fill in place
    // (the consumed front is dropped first); commit(k) then keeps the first
    // k of them. Valid until the buffer is next changed.
    std::span<std::uint8_t> room(std::size_t n);
    void commit(std::size_t n);

    // The bytes not yet consumed; valid until the buffer is next changed.
    ByteView pending() const { return ByteView(buf_).subspan(start_, end_ - start_); }
    std::size_t size() const { return end_ - start_; }
    bool empty() const { return size() == 0; }

    // Marks the first `n` pending bytes consumed (`n` <= size()).
    void consume(std::size_t n) { start_ += n; }
    // Drops everything.
    void clear();
    // Hands over the pending bytes and empties the buffer.
    Bytes take();
    // Gives back the storage the pending bytes do not need once it is large
    // (past 64 KiB), so that a connection that once read a large message
    // does not keep its room for good. Views of consumed bytes end here.
    void release_spare();

private:
    // Room this large is mapped with its pages in place at once: a large
    // answer read into fresh memory otherwise takes a page fault for every
    // 4 KiB the read fills, which costs more than the copy itself.
    static constexpr std::size_t kMappedBytes = 256 * 1024;
    static void* map_populated(std::size_t bytes);
    static void unmap(void* at, std::size_t bytes);

    // Grows without zeroing: the room it adds is written by the read that
    // asked for it (a large answer is written once, not cleared first).
    template <class T>
    struct Unzeroed : std::allocator<T> {
        template <class U>
        struct rebind {
            using other = Unzeroed<U>;
        };
        T* allocate(std::size_t n) {
            if (n * sizeof(T) >= kMappedBytes) return static_cast<T*>(map_populated(n * sizeof(T)));
            return std::allocator<T>::allocate(n);
        }
        void deallocate(T* at, std::size_t n) {
            if (n * sizeof(T) >= kMappedBytes) return unmap(at, n * sizeof(T));
            std::allocator<T>::deallocate(at, n);
        }
        template <class U>
        void construct(U* at) {
            ::new (static_cast<void*>(at)) U;
        }
        template <class U, class... Args>
        void construct(U* at, Args&&... args) {
            ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
        }
    };

    // Storage; bytes from end_ on are room not yet filled.
    std::vector<std::uint8_t, Unzeroed<std::uint8_t>> buf_;
    std::size_t start_ = 0;  // bytes at the front already consumed
    std::size_t end_ = 0;
};

}  // namespace zenk::proto

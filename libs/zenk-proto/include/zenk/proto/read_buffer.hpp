// ReadBuffer: bytes read from a connection and not yet consumed, for a
// decoder that takes one message at a time from the front (the frame and
// attach-stream decoders).
//
// Consumed bytes are dropped lazily, once they are the larger part of the
// buffer, so several messages in one read are not moved once per message.
// Belongs to the one task that reads the connection; not thread-safe.
#pragma once

#include <cstddef>

#include "zenk/proto/codec_fwd.hpp"

namespace zenk::proto {

class ReadBuffer {
public:
    void push(ByteView bytes);

    // The bytes not yet consumed; valid until the buffer is next changed.
    ByteView pending() const { return ByteView(buf_).subspan(start_); }
    std::size_t size() const { return buf_.size() - start_; }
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
    Bytes buf_;
    std::size_t start_ = 0;  // bytes at the front already consumed
};

}  // namespace zenk::proto

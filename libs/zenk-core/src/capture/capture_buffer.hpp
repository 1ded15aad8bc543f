// Where a capture's bytes go: a text (std::string: paste buffers, formats,
// views) or the output of a printed capture (a byte vector, which goes onto
// the wire as it is, with no copy into a response first). The renderers are
// written once over both, through an Appender.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace zenk::core::capture_buffer {

// Appends to a buffer through a position of its own: the buffer is sized
// ahead (room for a whole capture at once, doubled when a guess falls
// short) and cut to what was written when the appender goes, so that a
// run of text is one copy to where it lands rather than a call of the
// container for every piece. Only the appender uses the buffer meanwhile.
// The room added grows with what this appender wrote, not with the
// buffer: a short piece appended to a long text (a row of a redraw) fills
// no more than it needs.
template <class Buffer>
class Appender {
public:
    explicit Appender(Buffer& buffer) : buffer_(buffer), start_(buffer.size()), size_(start_) {}
    Appender(const Appender&) = delete;
    Appender& operator=(const Appender&) = delete;
    ~Appender() { buffer_.resize(size_); }

    std::size_t size() const { return size_; }
    // Room for `n` more bytes at once.
    void reserve(std::size_t n) {
        if (size_ + n > buffer_.size()) buffer_.resize(size_ + n);
    }
    // Where the next `n` bytes go; they count once advance(n) is called.
    char* room(std::size_t n) {
        if (size_ + n > buffer_.size()) grow(n);
        return reinterpret_cast<char*>(buffer_.data()) + size_;
    }
    void advance(std::size_t n) { size_ += n; }
    // Cuts back to `n` bytes, or fills up to `n` with `fill`.
    void resize(std::size_t n, char fill = ' ') {
        if (n > size_) std::memset(room(n - size_), fill, n - size_);
        size_ = n;
    }
    char operator[](std::size_t i) const { return static_cast<char>(buffer_[i]); }
    void set(std::size_t i, char c) { buffer_[i] = static_cast<typename Buffer::value_type>(c); }

private:
    __attribute__((noinline)) void grow(std::size_t n) {
        buffer_.resize(size_ + std::max(size_ - start_, n + 64));
    }

    Buffer& buffer_;
    std::size_t start_;
    std::size_t size_;
};

template <class Buffer>
void put(Appender<Buffer>& out, const void* bytes, std::size_t n) {
    std::memcpy(out.room(n), bytes, n);
    out.advance(n);
}
template <class Buffer>
void put(Appender<Buffer>& out, std::string_view text) {
    put(out, text.data(), text.size());
}
template <class Buffer>
void put(Appender<Buffer>& out, char c) {
    *out.room(1) = c;
    out.advance(1);
}

template <class Out>
void put_spaces(Out& out, std::size_t n) {
    out.resize(out.size() + n, ' ');
}

// Drops the spaces that end what was written from `from` on.
template <class Out>
void trim_spaces(Out& out, std::size_t from) {
    std::size_t end = out.size();
    while (end > from && out[end - 1] == ' ') --end;
    out.resize(end);
}

using TextOut = Appender<std::string>;
using BytesOut = Appender<std::vector<std::uint8_t>>;

}  // namespace zenk::core::capture_buffer

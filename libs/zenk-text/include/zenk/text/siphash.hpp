// SipHash-1-3: the keyed 64-bit hash that content revisions are computed
// with (a zero key gives the usual default-hasher construction), whole or
// fed a stretch at a time, and the byte feed those revisions hash.
//
// Revisions must come out the same in the server and the client library,
// so both hash here, feeding integers little-endian at their width.
//
// Pure functions and plain values; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zenk::text {

// SipHash-1-3 of `bytes` with the 128-bit key given as two little-endian
// halves.
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes);

// The same hash of bytes given in any number of stretches, so that a large
// input need not be held whole: finish() after the stretches equals
// siphash13 of them joined.
class SipHasher13 {
public:
    SipHasher13(std::uint64_t k0, std::uint64_t k1);

    void update(std::span<const std::uint8_t> bytes);
    // The hash of every byte given; the hasher is spent.
    std::uint64_t finish();

private:
    void absorb(std::uint64_t word);

    std::uint64_t v0_, v1_, v2_, v3_;
    // Bytes of a word not yet complete, least significant first.
    std::uint64_t tail_ = 0;
    std::size_t length_ = 0;
};

// The bytes a hash is fed.
class HashInput {
public:
    void u8(std::uint8_t value) { bytes_.push_back(value); }
    // The low `width` bytes of `value`, least significant first.
    void le(std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void text(std::string_view text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }
    std::span<const std::uint8_t> view() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace zenk::text

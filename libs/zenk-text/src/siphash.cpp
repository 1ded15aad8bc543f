/*
 * Computes a keyed 64-bit SipHash-1-3 over bytes that may arrive in several pieces. The
 * constructor mixes the key into four state words, update() passes whole words to absorb() and
 * keeps leftover bytes in tail_, and finish() absorbs that tail. finish() alters the state, so
 * call it once, after the last update().
 */
#include "zenk/text/siphash.hpp"

#include <bit>

namespace zenk::text {

namespace {

void round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
}

}  // namespace

SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

// One compression round per word.
void SipHasher13::absorb(std::uint64_t word) {
    v3_ ^= word;
    round(v0_, v1_, v2_, v3_);
    v0_ ^= word;
}

void SipHasher13::update(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    // First the word a previous stretch began.
    for (; i < bytes.size() && length_ % 8 != 0; ++i, ++length_) {
        // The running length gives the byte's place: after 10 bytes, the next lands in bits 16 to
        // 23.
        tail_ |= static_cast<std::uint64_t>(bytes[i]) << (8 * (length_ % 8));
        if (length_ % 8 == 7) {
            absorb(tail_);
            tail_ = 0;
        }
    }
    for (; i + 8 <= bytes.size(); i += 8, length_ += 8) {
        std::uint64_t word = 0;
        // Shifts build the word little-endian whatever the host's byte order.
        for (int b = 0; b < 8; ++b) word |= static_cast<std::uint64_t>(bytes[i + b]) << (8 * b);
        absorb(word);
    }
    for (; i < bytes.size(); ++i, ++length_) tail_ |= static_cast<std::uint64_t>(bytes[i]) << (8 * (length_ % 8));
}

std::uint64_t SipHasher13::finish() {
    // tail_ holds at most 7 bytes, which leaves the top byte free for the length modulo 256.
    absorb(tail_ | (static_cast<std::uint64_t>(length_ & 0xff) << 56));
    // Three finalization rounds.
    v2_ ^= 0xff;
    round(v0_, v1_, v2_, v3_);
    round(v0_, v1_, v2_, v3_);
    round(v0_, v1_, v2_, v3_);
    return v0_ ^ v1_ ^ v2_ ^ v3_;
}

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes) {
    SipHasher13 hasher(k0, k1);
    hasher.update(bytes);
    return hasher.finish();
}

}  // namespace zenk::text

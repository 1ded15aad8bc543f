// SipHash-1-3: the keyed 64-bit hash that content revisions are computed
// with (a zero key gives the usual default-hasher construction), and the
// byte feed those revisions hash.
//
// Revisions must come out the same in the server and the client library,
// so both hash here, feeding integers little-endian at their width.
//
// Pure functions and a plain value; safe from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zenk::text {

// SipHash-1-3 of `bytes` with the 128-bit key given as two little-endian
// halves.
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes);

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

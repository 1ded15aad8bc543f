// The names of the payload codec (codec.hpp) that a header needs to declare
// a type's `encode`/`decode` or to pass bytes around, without the codec
// itself: include codec.hpp only where values are actually encoded.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace zenk::proto {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

class Encoder;
class Decoder;
class DecodeError;

template <class T>
using DecodeResult = std::expected<T, DecodeError>;
using DecodeStatus = std::expected<void, DecodeError>;

}  // namespace zenk::proto

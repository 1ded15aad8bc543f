// UTF-8: strict validation, lossy decoding and scalar-value encode/decode.
//
// Strict means what Unicode calls well-formed: no overlong forms, no
// surrogates (U+D800..U+DFFF), nothing above U+10FFFF. Lossy decoding puts
// one U+FFFD in place of each maximal invalid subpart (the longest prefix of
// a sequence that could still have become valid), so "\xF0\x9F\x98" followed
// by "A" gives one replacement character and "A".
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zenk::text {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// Where and how a byte string stops being valid UTF-8.
struct Utf8Error {
    std::size_t valid_up_to = 0;            // bytes before the first bad sequence
    std::optional<std::size_t> error_len;   // its length (1..3); none if the input ends inside it

    // "invalid utf-8 sequence of N bytes from index I" or
    // "incomplete utf-8 byte sequence from index I".
    std::string describe() const;

    friend bool operator==(const Utf8Error&, const Utf8Error&) = default;
};

// Nothing when `bytes` is valid UTF-8, otherwise the first error.
// Whether every byte is below 0x80. Every byte is read, with no early way
// out, so that the loop runs on whole vectors: for text that is almost
// always ASCII (terminal lines), where that is the fast answer.
inline bool is_ascii(std::string_view bytes) {
    unsigned char seen = 0;
    for (const char c : bytes) seen |= static_cast<unsigned char>(c);
    return seen < 0x80;
}

std::optional<Utf8Error> validate_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every maximal invalid subpart replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// One decoded scalar value at the front of some bytes.
struct DecodedScalar {
    char32_t scalar = 0;
    std::size_t length = 0;  // bytes consumed
};

// Decodes the scalar value at `bytes[pos]`. On an invalid sequence returns
// nothing; `invalid_length` (if given) receives the length of the maximal
// invalid subpart (at least 1, never past the end).
std::optional<DecodedScalar> decode_scalar(std::string_view bytes, std::size_t pos,
                                           std::size_t* invalid_length = nullptr);

// Writes the UTF-8 form of `scalar` to `out` (room for 4 bytes) and returns
// its length, 1 to 4. A surrogate or a value above U+10FFFF is not a scalar
// value and is written as U+FFFD. Inline: cell text encodes every character
// it stores this way, without allocating.
inline std::size_t write_utf8(char32_t scalar, char* out) {
    if (scalar >= 0xD800 && (scalar <= 0xDFFF || scalar > 0x10FFFF)) scalar = kReplacementCharacter;
    if (scalar < 0x80) {
        out[0] = static_cast<char>(scalar);
        return 1;
    }
    if (scalar < 0x800) {
        out[0] = static_cast<char>(0xC0 | (scalar >> 6));
        out[1] = static_cast<char>(0x80 | (scalar & 0x3F));
        return 2;
    }
    if (scalar < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (scalar >> 12));
        out[1] = static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (scalar & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (scalar >> 18));
    out[1] = static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (scalar & 0x3F));
    return 4;
}

// The length write_utf8 gives `scalar` (3 for what it writes as U+FFFD).
inline std::size_t utf8_length(char32_t scalar) {
    if (scalar < 0x80) return 1;
    if (scalar < 0x800) return 2;
    if (scalar < 0x10000 || scalar > 0x10FFFF) return 3;
    return 4;
}

// Appends the UTF-8 form of `scalar`, as write_utf8 writes it.
void append_utf8(std::string& out, char32_t scalar);
std::string encode_utf8(char32_t scalar);

// Decodes the scalar at `pos` and moves `pos` past it; past the maximal
// invalid subpart, giving U+FFFD, when the bytes there do not form one.
inline char32_t decode_next_lossy(std::string_view bytes, std::size_t& pos) {
    std::size_t invalid = 1;
    if (const auto decoded = decode_scalar(bytes, pos, &invalid)) {
        pos += decoded->length;
        return decoded->scalar;
    }
    pos += invalid;
    return kReplacementCharacter;
}

// The number of scalars lossy decoding gives (each U+FFFD counts one).
std::size_t count_scalars_lossy(std::string_view bytes);

// Decodes lossily into scalar values / encodes scalar values.
std::u32string to_scalars(std::string_view bytes);
std::string from_scalars(std::u32string_view scalars);

}  // namespace zenk::text

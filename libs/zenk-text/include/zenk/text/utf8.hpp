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

// Appends the UTF-8 form of `scalar`. A surrogate or a value above U+10FFFF
// is not a scalar value and is written as U+FFFD.
void append_utf8(std::string& out, char32_t scalar);
std::string encode_utf8(char32_t scalar);

// Decodes lossily into scalar values / encodes scalar values.
std::u32string to_scalars(std::string_view bytes);
std::string from_scalars(std::u32string_view scalars);

}  // namespace zenk::text

/*
 * Builds eight-byte cells straight from ASCII text by widening each byte to 64 bits and setting
 * the width and style bits over it. The entry point picks the AVX2 loop or the SSE2 and scalar one
 * at run time, and in both the characters left over after the vectors are made one at a time.
 */
#include "screen/ascii_cells.hpp"

#include "grid/processor_features.hpp"

#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zenk::core::detail {

namespace {

// The vector loops write cells as raw 64-bit integers, so a change to this layout must change
// meta_bits and both loops with it.
static_assert(sizeof(StoredCell) == 8 && offsetof(StoredCell, bits) == 0 && offsetof(StoredCell, style) == 4);

// A narrow cell's bits other than its character, with the style above them.
std::uint64_t meta_bits(std::uint32_t style) {
    // On a little-endian processor the upper half of the integer lands at offset 4, where the
    // style is; the width of 1 goes into the lower half beside the character.
    return (std::uint64_t{style} << 32) | (std::uint64_t{1} << StoredCell::kWidthShift);
}

#if defined(__x86_64__)
// Sixteen characters at a time: U+0000 becomes a blank, then each group of
// four bytes is widened to four 64-bit cells at once.
[[gnu::target("avx2")]] void put_avx2(StoredCell* out, const char* text, std::size_t n, std::uint32_t style) {
    const __m256i meta = _mm256_set1_epi64x(static_cast<long long>(meta_bits(style)));
    const __m128i zero = _mm_setzero_si128();
    const __m128i space = _mm_set1_epi8(' ');
    std::size_t k = 0;
    for (; k + 16 <= n; k += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + k));
        // The comparison gives 0xFF where a byte is zero; masked with a space that is 0x20, so the
        // OR changes zero bytes alone.
        bytes = _mm_or_si128(bytes, _mm_and_si128(_mm_cmpeq_epi8(bytes, zero), space));
        __m256i* to = reinterpret_cast<__m256i*>(out + k);
        _mm256_storeu_si256(to, _mm256_or_si256(_mm256_cvtepu8_epi64(bytes), meta));
        _mm256_storeu_si256(to + 1, _mm256_or_si256(_mm256_cvtepu8_epi64(_mm_srli_si128(bytes, 4)), meta));
        _mm256_storeu_si256(to + 2, _mm256_or_si256(_mm256_cvtepu8_epi64(_mm_srli_si128(bytes, 8)), meta));
        _mm256_storeu_si256(to + 3, _mm256_or_si256(_mm256_cvtepu8_epi64(_mm_srli_si128(bytes, 12)), meta));
    }
    // Takes what the sixteens left: for n of 23, one round of 16, one of 4, then three single
    // cells.
    for (; k + 4 <= n; k += 4) {
        std::uint32_t four;
        // Copied with memcpy because the text may not be aligned for a 32-bit read.
        std::memcpy(&four, text + k, sizeof four);
        __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(four));
        bytes = _mm_or_si128(bytes, _mm_and_si128(_mm_cmpeq_epi8(bytes, zero), space));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_or_si256(_mm256_cvtepu8_epi64(bytes), meta));
    }
    for (; k < n; ++k) out[k] = StoredCell::character(static_cast<unsigned char>(text[k]), 1, style);
}
#endif

}  // namespace

void put_ascii_cells_without_avx2(StoredCell* out, const char* text, std::size_t n, std::uint32_t style) {
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i high = _mm_set1_epi64x(static_cast<long long>(meta_bits(style)));
    for (; k + 16 <= n; k += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + k));
        bytes = _mm_or_si128(bytes, _mm_and_si128(_mm_cmpeq_epi8(bytes, zero), space));  // U+0000 is a blank
        // Interleaving with zeros doubles the width at each step, 8 to 16 to 32 to 64 bits. Low
        // halves go before high ones throughout, which keeps the cells in text order.
        const __m128i words[2] = {_mm_unpacklo_epi8(bytes, zero), _mm_unpackhi_epi8(bytes, zero)};
        __m128i* to = reinterpret_cast<__m128i*>(out + k);
        for (const __m128i word : words) {
            const __m128i dwords[2] = {_mm_unpacklo_epi16(word, zero), _mm_unpackhi_epi16(word, zero)};
            for (const __m128i dword : dwords) {
                _mm_storeu_si128(to++, _mm_or_si128(_mm_unpacklo_epi32(dword, zero), high));
                _mm_storeu_si128(to++, _mm_or_si128(_mm_unpackhi_epi32(dword, zero), high));
            }
        }
    }
#endif
    // Without SSE2 k is still 0 here, and this loop makes the whole run.
    for (; k < n; ++k) out[k] = StoredCell::character(static_cast<unsigned char>(text[k]), 1, style);
}

void put_ascii_cells_in_vectors(StoredCell* out, const char* text, std::size_t n, std::uint32_t style) {
#if defined(__x86_64__)
    // The test must come before the call: put_avx2 is compiled for AVX2 and would fault on a
    // processor that lacks it.
    if (processor_has_avx2()) {
        put_avx2(out, text, n, style);
        return;
    }
#endif
    put_ascii_cells_without_avx2(out, text, n, style);
}

}  // namespace zenk::core::detail

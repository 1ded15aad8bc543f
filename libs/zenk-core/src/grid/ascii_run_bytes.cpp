#include "grid/ascii_run_bytes.hpp"

#include "grid/processor_features.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zenk::core::detail {

#if defined(__x86_64__)
namespace {

static_assert(sizeof(StoredCell) == 8 && offsetof(StoredCell, bits) == 0 && offsetof(StoredCell, style) == 4);

// Once `want` is taken away each 64-bit lane holds just its character;
// three packs narrow them to bytes, which come out of the two halves of the
// register interleaved (cells 0 1 4 5 8 9 12 13 in the low half, 2 3 6 7
// 10 11 14 15 in the high one) and are put in order by one shuffle.
[[gnu::target("avx2")]] std::size_t bytes_avx2(const StoredCell* cells, std::size_t n, std::uint64_t want,
                                               std::uint8_t* out) {
    const __m256i want_lanes = _mm256_set1_epi64x(static_cast<long long>(want));
    const __m256i other_bits = _mm256_set1_epi64x(static_cast<long long>(~std::uint64_t{0x7F}));
    const __m128i order = _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    std::size_t j = 0;
    for (; j + 16 <= n; j += 16) {
        const __m256i* from = reinterpret_cast<const __m256i*>(cells + j);
        const __m256i l0 = _mm256_xor_si256(_mm256_loadu_si256(from), want_lanes);
        const __m256i l1 = _mm256_xor_si256(_mm256_loadu_si256(from + 1), want_lanes);
        const __m256i l2 = _mm256_xor_si256(_mm256_loadu_si256(from + 2), want_lanes);
        const __m256i l3 = _mm256_xor_si256(_mm256_loadu_si256(from + 3), want_lanes);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(l0, l1), _mm256_or_si256(l2, l3));
        if (!_mm256_testz_si256(any, other_bits)) break;
        const __m256i words = _mm256_packs_epi16(_mm256_packs_epi32(l0, l1), _mm256_packs_epi32(l2, l3));
        const __m256i bytes = _mm256_packus_epi16(words, words);
        const __m128i halves = _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, 0x08));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_shuffle_epi8(halves, order));
    }
    return j;
}

}  // namespace
#endif

std::size_t ascii_run_bytes(const StoredCell* cells, std::size_t n, std::uint64_t want, std::uint8_t* out) {
#if defined(__x86_64__)
    if (processor_has_avx2()) return bytes_avx2(cells, n, want, out);
#endif
    (void)cells;
    (void)n;
    (void)want;
    (void)out;
    return 0;
}

}  // namespace zenk::core::detail

// Saturating arithmetic for layout geometry.
//
// Layout sizes and positions are unsigned 32-bit and their running sums must
// stop at the largest value instead of wrapping; pane geometry is 16-bit and
// is clamped when written. Plain constexpr functions, safe everywhere.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace zenk::core::sat {

inline constexpr std::uint32_t u32_max = std::numeric_limits<std::uint32_t>::max();
inline constexpr std::uint16_t u16_max = std::numeric_limits<std::uint16_t>::max();

constexpr std::uint32_t add(std::uint32_t a, std::uint32_t b) {
    std::uint32_t out = 0;
    return __builtin_add_overflow(a, b, &out) ? u32_max : out;
}

constexpr std::uint32_t sub(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0; }

constexpr std::uint64_t add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    return __builtin_add_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}

// `value + delta`, kept within [0, u32_max].
constexpr std::uint32_t offset(std::uint32_t value, std::int64_t delta) {
    const std::int64_t sum = static_cast<std::int64_t>(value) + delta;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(sum, 0, u32_max));
}

constexpr std::int32_t to_i32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

constexpr std::uint16_t to_u16(std::uint32_t v) {
    return v > u16_max ? u16_max : static_cast<std::uint16_t>(v);
}

}  // namespace zenk::core::sat

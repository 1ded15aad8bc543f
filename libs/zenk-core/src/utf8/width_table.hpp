// The generated per-character width table (see tools/gen_width_table.py):
// 0, 1, 2 or 3 cells for every code point, before controls, Hangul jamo and
// configured overrides are applied. Read-only; safe for concurrent use.
#pragma once

#include <cstdint>

namespace zenk::core::detail {

extern const std::uint8_t width_stage1[0x1100];
extern const std::uint8_t width_stage2[][64];

inline std::uint8_t table_width(char32_t cp) {
    if (cp >= 0x110000) return 1;
    const std::uint8_t block = width_stage1[cp >> 8];
    const std::uint8_t packed = width_stage2[block][(cp & 0xFF) >> 2];
    return (packed >> (2 * (cp & 3))) & 3;
}

}  // namespace zenk::core::detail

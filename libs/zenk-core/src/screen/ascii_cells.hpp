// The cells of a run of ASCII characters in one style: what a flood of text
// stores for every character it writes, so it is built a vector at a time.
//
// Where the processor has AVX2 (found once, at the first call), four cells
// are made by an instruction; elsewhere two, with the SSE2 every x86-64
// processor has, or one. Both give exactly what StoredCell::character
// makes: width 1, no flags, U+0000 as a blank.
//
// Thread-safety: plain functions, safe for concurrent use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zenk/core/grid/stored_cell.hpp"

namespace zenk::core::detail {

// Writes the cells of text[0, n) to out[0, n) with the widest vectors the
// processor has.
void put_ascii_cells_in_vectors(StoredCell* out, const char* text, std::size_t n, std::uint32_t style);

// Writes the cells of text[0, n) to out[0, n). A few characters (a prompt,
// an echoed key, the short lines of a scrolling region) are made one by one
// in place: cheaper than the call.
inline void put_ascii_cells(StoredCell* out, const char* text, std::size_t n, std::uint32_t style) {
    if (n < 16) {
        for (std::size_t k = 0; k < n; ++k) out[k] = StoredCell::character(static_cast<unsigned char>(text[k]), 1, style);
        return;
    }
    put_ascii_cells_in_vectors(out, text, n, style);
}

// The same without AVX2, whatever the processor has.
void put_ascii_cells_without_avx2(StoredCell* out, const char* text, std::size_t n, std::uint32_t style);

}  // namespace zenk::core::detail

// The characters of a run of plain ASCII cells as bytes: what freezing a
// line of text into the history writes for most of its cells, so where the
// processor has AVX2 (found once, at the first call) sixteen cells are read
// and narrowed with a few instructions.
//
// Thread-safety: plain functions, safe for concurrent use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zenk/core/grid/stored_cell.hpp"

namespace zenk::core::detail {

// Writes the characters of the longest prefix of cells[0, n), in blocks of
// sixteen, whose every cell read as 64 bits (bits, then style) differs from
// `want` only in its seven low bits, to out, a byte each; returns how many
// cells that was (a multiple of sixteen). Without AVX2 it takes none and
// returns 0: the caller's own loop does the rest either way.
std::size_t ascii_run_bytes(const StoredCell* cells, std::size_t n, std::uint64_t want, std::uint8_t* out);

}  // namespace zenk::core::detail

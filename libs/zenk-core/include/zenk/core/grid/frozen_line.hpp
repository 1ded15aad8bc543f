// FrozenLine: a history line as it is stored, seen in place: its cells in
// the compact frozen encoding (runs of equal style, width and flags, the
// style written out in full, a count and the characters as UTF-8; trailing
// pristine blanks left out; see grid/frozen_codec.hpp), the time it last
// changed and its flags. History lines never change in place; they are only
// read, dropped, or rebuilt by a reflow.
//
// A view: the bytes belong to the history (LineRing) and stay valid until it
// next changes.
#pragma once

#include <cstdint>
#include <span>

namespace zenk::core {

struct FrozenLine {
    std::span<const std::uint8_t> cells;
    std::int64_t time = 0;
    std::uint8_t flags = 0;

    std::span<const std::uint8_t> bytes() const { return cells; }
    bool wrapped() const { return (flags & 0x01) != 0; }
};

}  // namespace zenk::core

// The tables a grid's stored cells refer to by number: interned styles
// (colours, link and attributes, as a Pen) and interned multi-code-point
// clusters (a character with what joined it).
//
// Interning gives equal values one number. Tables only grow; the grid
// compacts them (keeping what its cells still use and renumbering) when they
// have grown well past what is in use, so their size stays bounded by the
// number of visible cells. Style 0 is always the default style.
//
// External synchronization required (they belong to one grid).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "zenk/core/grid/pen.hpp"
#include "zenk/core/utf8/text_cell.hpp"

namespace zenk::core {

class StyleTable {
public:
    static constexpr std::uint32_t kNotFound = 0xFFFFFFFF;

    StyleTable();

    std::uint32_t intern(const Pen& pen);
    // The number of `pen` when it is in the slot its hash points to first
    // (most lookups), else kNotFound, though it may be further on: a quick
    // look before intern, small enough to inline where cells are written.
    std::uint32_t find_first(const Pen& pen) const {
        const std::uint32_t entry = index_[slot(pen)];
        return entry != 0 && styles_[entry - 1] == pen ? entry - 1 : kNotFound;
    }
    const Pen& operator[](std::uint32_t number) const { return styles_[number]; }
    std::uint32_t size() const { return static_cast<std::uint32_t>(styles_.size()); }

    // Keeps the styles marked in `used` (style 0 always) in their order;
    // remap[old] becomes the new number of each kept style.
    void compact(const std::vector<bool>& used, std::vector<std::uint32_t>& remap);
    std::size_t memory_bytes() const;

private:
    // Multiplicative hashing: the fields in three words (the colours and
    // the link in pairs), whose products' sum has its top bits moved by
    // every field; they pick the slot (index_ has 2^(64 - shift_) of them).
    std::size_t slot(const Pen& pen) const {
        const auto pair = [](std::int32_t low, std::uint32_t high) {
            return std::uint64_t{static_cast<std::uint32_t>(low)} | std::uint64_t{high} << 32;
        };
        const std::uint64_t h = pair(pen.fg, static_cast<std::uint32_t>(pen.bg)) * 0x9E3779B97F4A7C15ULL +
                                pair(pen.us, pen.link) * 0xC2B2AE3D27D4EB4FULL +
                                std::uint64_t{pen.attributes} * 0x165667B19E3779F9ULL;
        return static_cast<std::size_t>(h >> shift_);
    }
    void rebuild_index(std::size_t slots);

    std::vector<Pen> styles_;
    std::vector<std::uint32_t> index_;  // open addressing: number + 1, 0 empty
    unsigned shift_ = 64;
};

class ClusterTable {
public:
    std::uint32_t intern(std::string_view text);  // at most CellText::capacity bytes
    std::string_view operator[](std::uint32_t number) const { return clusters_[number].view(); }
    std::uint32_t size() const { return static_cast<std::uint32_t>(clusters_.size()); }

    void compact(const std::vector<bool>& used, std::vector<std::uint32_t>& remap);
    std::size_t memory_bytes() const;

private:
    void rebuild_index(std::size_t slots);

    std::vector<CellText> clusters_;
    std::vector<std::uint32_t> index_;
};

}  // namespace zenk::core

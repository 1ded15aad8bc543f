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
    StyleTable();

    std::uint32_t intern(const Pen& pen);
    const Pen& operator[](std::uint32_t number) const { return styles_[number]; }
    std::uint32_t size() const { return static_cast<std::uint32_t>(styles_.size()); }

    // Keeps the styles marked in `used` (style 0 always) in their order;
    // remap[old] becomes the new number of each kept style.
    void compact(const std::vector<bool>& used, std::vector<std::uint32_t>& remap);
    std::size_t memory_bytes() const;

private:
    void rebuild_index(std::size_t slots);

    std::vector<Pen> styles_;
    std::vector<std::uint32_t> index_;  // open addressing: number + 1, 0 empty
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

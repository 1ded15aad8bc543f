// LineText: one grid line read as text, for readers that search or walk
// lines (copy mode): the texts of its character cells (not the right halves
// of wide characters) joined left to right, blank cells as spaces up to the
// grid's width, with each character cell's column and where its text starts.
//
// Reading a line this way costs no allocation once the buffers have grown,
// and no cell is expanded into a GridCell. Plain value; external
// synchronization required while it is filled (see Grid::read_line_text).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zenk::core {

struct LineText {
    std::string text;
    // Per character cell, left to right: its column and the byte offset of
    // its text in `text`.
    std::vector<std::uint32_t> columns;
    std::vector<std::uint32_t> offsets;

    std::size_t size() const { return columns.size(); }
    // The bytes of character cell i.
    std::uint32_t begin(std::size_t i) const { return offsets[i]; }
    std::uint32_t end(std::size_t i) const {
        return i + 1 < offsets.size() ? offsets[i + 1] : static_cast<std::uint32_t>(text.size());
    }
    std::string_view cell_text(std::size_t i) const { return std::string_view(text).substr(begin(i), end(i) - begin(i)); }

    void clear() {
        text.clear();
        columns.clear();
        offsets.clear();
    }
    void add(std::uint32_t column, std::string_view cell) {
        columns.push_back(column);
        offsets.push_back(static_cast<std::uint32_t>(text.size()));
        text += cell;
    }
};

}  // namespace zenk::core

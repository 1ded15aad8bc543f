// Lines read as text straight from the grid's storage (see LineText).

#include <algorithm>
#include <cstring>

#include "frozen_codec.hpp"
#include "zenk/core/grid/grid.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::core {

namespace {

// A character's text as cells show it: U+0000 is a blank.
std::string_view code_text(char32_t code, char (&buffer)[4]) {
    if (code == 0) return " ";
    // The view points into the caller's buffer, so it must be used before the next call writes
    // there.
    return {buffer, zenk::text::write_utf8(code, buffer)};
}

bool all_ascii(const std::uint8_t* p, std::size_t n) {
    return zenk::text::is_ascii(std::string_view(reinterpret_cast<const char*>(p), n));
}

}  // namespace

bool Grid::read_line_text(std::size_t index, LineText& out) const {
    out.clear();
    std::uint32_t x = 0;
    char buffer[4];
    if (index < history_.size()) {
        const auto bytes = history_[index].bytes();
        frozen::decode(bytes.data(), bytes.data() + bytes.size(),
                       [&](const Pen&, bool, std::uint8_t, std::uint8_t flags, bool cluster, char32_t code,
                           std::string_view cluster_text) {
                           // Padding adds no text but still takes a column, so x is counted for it
                           // too and the text after a wide character keeps its true column.
                           if (!(flags & cell_flags::padding)) out.add(x, cluster ? cluster_text : code_text(code, buffer));
                           ++x;
                       });
    } else if (index - history_.size() < lines_.size()) {
        const GridLine& line = this->line(static_cast<std::uint32_t>(index - history_.size()));
        for (const StoredCell c : line.cells) {
            if (!c.is_padding()) out.add(x, c.is_cluster() ? text(c, buffer) : code_text(c.code(), buffer));
            ++x;
        }
    } else {
        return false;
    }
    // A row may be stored shorter than the grid is wide; the columns left over read as blanks.
    for (; x < width_; ++x) out.add(x, " ");
    return true;
}

bool Grid::read_line_plain_text(std::size_t index, std::string& out) const {
    out.clear();
    if (index >= history_.size()) {
        LineText line;
        if (!read_line_text(index, line)) return false;
        out = std::move(line.text);
        return true;
    }
    // Straight from the stored runs: a run of single code points is its
    // characters' UTF-8 as they are, so most runs are copied whole.
    const auto bytes = history_[index].bytes();
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + bytes.size();
    std::size_t x = 0;
    // Each run is a header, an optional flags byte, an optional style, a count and then the text.
    // The reads must keep this order, since each moves p to the next field.
    while (p < end) {
        const std::uint8_t header = *p++;
        std::uint8_t flags = 0;
        if (header & frozen::kFlagsByte) flags = *p++;
        if (header & frozen::kStyle) frozen::skip_style(p);
        const std::uint64_t count = frozen::get_varint(p);
        const std::size_t width = header & 3;
        const bool padded = (header & frozen::kPadded) != 0;
        const bool shown = !(flags & cell_flags::padding);
        // A padded run stands for its characters and their padding together: 3 characters of width
        // 2 cover 6 columns. Without that bit they cover 3.
        x += padded ? count * width : count;
        if (header & frozen::kCluster) {
            // Clusters vary in size, so each one has its byte length in front of its text.
            for (std::uint64_t k = 0; k < count; ++k) {
                const auto length = static_cast<std::size_t>(frozen::get_varint(p));
                if (shown) out.append(reinterpret_cast<const char*>(p), length);
                p += length;
            }
            continue;
        }
        const std::uint8_t* const first = p;
        // The count is compared with the bytes left first, so that the scan stays inside the line.
        if (count <= static_cast<std::uint64_t>(end - p) && all_ascii(p, static_cast<std::size_t>(count))) {
            // Most runs: a byte a character, told at once.
            p += count;
        } else {
            for (std::uint64_t k = 0; k < count; ++k) {
                // The lead byte alone tells the length: 0x41 steps 1, 0xC3 steps 2, 0xE2 steps 3
                // and 0xF0 steps 4.
                const std::uint8_t b = *p;
                p += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            }
        }
        // A hidden run is dropped only here, after p has passed its text and stands on the next
        // header.
        if (!shown) continue;
        const std::size_t from = out.size();
        const auto length = static_cast<std::size_t>(p - first);
        out.append(reinterpret_cast<const char*>(first), length);
        // U+0000 shows as a blank.
        if (std::memchr(first, 0, length) != nullptr) std::replace(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), '\0', ' ');
    }
    if (x < width_) out.append(width_ - x, ' ');
    return true;
}

}  // namespace zenk::core

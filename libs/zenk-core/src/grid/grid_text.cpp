// Lines read as text straight from the grid's storage (see LineText).

#include "frozen_codec.hpp"
#include "zenk/core/grid/grid.hpp"

namespace zenk::core {

namespace {

// A character's text as cells show it: U+0000 is a blank.
std::string_view code_text(char32_t code, char (&buffer)[4]) {
    if (code == 0) return " ";
    return {buffer, zenk::text::write_utf8(code, buffer)};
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
                           if (!(flags & cell_flags::padding)) out.add(x, cluster ? cluster_text : code_text(code, buffer));
                           ++x;
                       });
    } else if (index - history_.size() < rows_.size()) {
        const GridLine& line = this->line(static_cast<std::uint32_t>(index - history_.size()));
        for (const StoredCell c : line.cells) {
            if (!c.is_padding()) out.add(x, c.is_cluster() ? text(c, buffer) : code_text(c.code(), buffer));
            ++x;
        }
    } else {
        return false;
    }
    for (; x < width_; ++x) out.add(x, " ");
    return true;
}

}  // namespace zenk::core

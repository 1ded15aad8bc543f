/*
 * Reads lines out of a screen's grid into CopyLine values and answers questions about their
 * columns. read_copy_line fills the cells and pads them to the grid's width, and the CopyLine
 * methods then step between characters by skipping padding cells. Text extraction and word ranges
 * build on those steps, so a wide character counts as one position, that of its left cell. Nothing
 * here keeps state between calls.
 */
#include "copy_mode/copy_lines.hpp"

#include <algorithm>

#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"
#include "zenk/types/broken_invariant.hpp"

namespace zenk::server {

namespace {

// The emulator's mark on a line where a shell prompt starts.
constexpr std::uint8_t kPromptStartFlag = 0x08;

}  // namespace

std::optional<std::uint32_t> CopyLine::owner(std::uint32_t x) const {
    if (x >= cells.size()) return std::nullopt;
    if (!cells[x].is_padding()) return x;
    // Walks left to the nearest cell that is not padding and accepts it only if its width reaches
    // x. With a character of width 2 at column 4, column 5 gives 4 + 2 > 5 and so 4, while a stray
    // padding cell at column 6 gives 6 > 6, which fails, and has no owner.
    for (std::uint32_t c = x; c-- > 0;) {
        if (cells[c].is_padding()) continue;
        if (c + std::max<std::uint32_t>(cells[c].width, 1) > x) return c;
        return std::nullopt;
    }
    return std::nullopt;
}

std::uint32_t CopyLine::line_end_x() const {
    for (auto x = static_cast<std::uint32_t>(cells.size()); x-- > 0;) {
        if (!cells[x].is_padding()) return x;
    }
    return 0;
}

std::optional<std::uint32_t> CopyLine::next_character(std::uint32_t x) const {
    // Counts in 64 bits so that the largest 32-bit x does not wrap round to column 0.
    for (std::uint64_t c = std::uint64_t{x} + 1; c < cells.size(); ++c) {
        if (!cells[c].is_padding()) return static_cast<std::uint32_t>(c);
    }
    return std::nullopt;
}

std::optional<std::uint32_t> CopyLine::previous_character(std::uint32_t x) const {
    // An x past the end is first cut to the cell count, so the search then starts at the last
    // cell.
    for (auto c = std::min<std::uint64_t>(x, cells.size()); c-- > 0;) {
        if (!cells[c].is_padding()) return static_cast<std::uint32_t>(c);
    }
    return std::nullopt;
}

std::optional<char32_t> CopyLine::first_character(std::uint32_t x) const {
    if (x >= cells.size()) return std::nullopt;
    const std::string_view text = cells[x].text();
    if (text.empty()) return std::nullopt;
    std::size_t at = 0;
    return zenk::text::decode_next_lossy(text, at);
}

void read_copy_line(const core::Screen& screen, std::uint64_t index, CopyLine& line) {
    const core::Grid& grid = screen.grid();
    const auto info = grid.line_info(index);
    if (!info || !grid.read_line(index, line.cells, false)) throw BrokenInvariant("copy-mode line must exist");
    // Must be taken before the resize below, which adds blank cells that extract_line_range has to
    // tell from written ones.
    line.written = line.cells.size();
    if (line.cells.size() < grid.width()) line.cells.resize(grid.width());
    line.wrapped = info->wrapped();
    line.prompt = (info->flags & kPromptStartFlag) != 0;
    line.time = info->time;
}

CopyLine copy_line(const core::Screen& screen, std::uint64_t index) {
    CopyLine line;
    read_copy_line(screen, index, line);
    return line;
}

bool prompt_line(const core::Screen& screen, std::uint64_t index) {
    const auto info = screen.grid().line_info(index);
    return info && (info->flags & kPromptStartFlag) != 0;
}

// Width 80 gives 79, width 0 gives 0 rather than wrapping round, and very wide screens stop at
// 65534.
std::uint32_t widest_column(std::uint32_t width) { return std::min<std::uint32_t>(width == 0 ? 0 : width - 1, 65534); }

std::string extract_line_range(std::uint32_t width, const CopyLine& line, std::uint32_t from, std::uint32_t to,
                               bool trim) {
    const std::uint32_t start = line.owner(from).value_or(from);
    const std::uint32_t end = std::min(line.owner(to).value_or(to), widest_column(width));
    // On a screen 80 wide, a wrapped line with 79 written cells stops before column 79 when
    // trimmed, so the padded blank adds no space in the middle of the joined text.
    const std::size_t cells = trim && line.wrapped ? std::min(line.written, line.cells.size()) : line.cells.size();
    std::string out;
    for (std::uint64_t x = start; x <= end && x < cells;) {
        const core::GridCell& cell = line.cells[x];
        if (cell.is_padding()) {
            ++x;
            continue;
        }
        out += cell.text();
        // Steps over the whole character; a width of 0 still moves on by one, or the loop would
        // not end.
        x += std::max<std::uint32_t>(cell.width, 1);
    }
    if (trim && !line.wrapped) {
        // Only spaces are cut: "ab  " keeps index 1 and is resized to 2, and a line of nothing but
        // spaces becomes empty.
        const auto kept = out.find_last_not_of(' ');
        out.resize(kept == std::string::npos ? 0 : kept + 1);
    }
    return out;
}

std::string full_line_text(std::uint32_t width, const CopyLine& line) {
    return extract_line_range(width, line, 0, widest_column(width), true);
}

WordClass classify_word_char(char32_t c, std::string_view separators, bool spaces_only) {
    // White space is tested first, so a space listed among the separators is still classed as
    // WhiteSpace.
    if (zenk::text::is_white_space(c)) return WordClass::WhiteSpace;
    if (spaces_only) return WordClass::Word;
    char encoded[4];
    const std::string_view form(encoded, zenk::text::write_utf8(c, encoded));
    // Searching for the whole encoded character is enough, since in valid UTF-8 one character's
    // bytes cannot match from the middle of another.
    return separators.find(form) != std::string_view::npos ? WordClass::Separator : WordClass::Word;
}

WordClass position_word_class(const CopyLine& line, std::uint32_t x, std::string_view separators,
                              bool spaces_only) {
    const auto c = line.first_character(x);
    return c ? classify_word_char(*c, separators, spaces_only) : WordClass::WhiteSpace;
}

// Grows outwards from the owner of x while the neighbouring character has the same class. In
// "foo-bar" with "-" as separator, x = 5 gives {4, 6} and x = 3 gives {3, 3}. The end is the left
// cell of the last character, even when that one is wide.
WordRange word_range(const CopyLine& line, std::uint32_t x, std::string_view separators) {
    const std::uint32_t p = line.owner(x).value_or(x);
    if (!line.is_character(p)) return {x, x};
    const WordClass k = position_word_class(line, p, separators, false);
    WordRange range{p, p};
    for (auto before = line.previous_character(range.start);
         before && position_word_class(line, *before, separators, false) == k;
         before = line.previous_character(*before)) {
        range.start = *before;
    }
    for (auto after = line.next_character(range.end);
         after && position_word_class(line, *after, separators, false) == k; after = line.next_character(*after)) {
        range.end = *after;
    }
    return range;
}

}  // namespace zenk::server

// Lines of a copy-mode copy and the text operations on them that motions,
// searches and transfers share: character positions and their owners, the
// text of a column range, word classes and the word range at a position.
//
// A line holds a cell for every column (blanks are spaces). A cell that is
// not the right half of a wide character starts a character; its column is
// a character position. The owner of a column is the character position
// whose cell covers it.
//
// Thread-safety: plain values and pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zenk/core/grid/grid_cell.hpp"
#include "zenk/core/screen/screen.hpp"

namespace zenk::server {

struct CopyLine {
    std::vector<core::GridCell> cells;
    // How many of the cells the line holds; the rest are blanks up to the
    // width that were never written.
    std::size_t written = 0;
    bool wrapped = false;
    bool prompt = false;  // the line starts a shell prompt
    std::int64_t time = 0;

    bool is_character(std::uint32_t x) const { return x < cells.size() && !cells[x].is_padding(); }
    // The character position covering column x, if any.
    std::optional<std::uint32_t> owner(std::uint32_t x) const;
    std::uint32_t owning_or_zero(std::uint32_t x) const { return owner(x).value_or(0); }
    // The last character position, 0 when there is none.
    std::uint32_t line_end_x() const;
    // The nearest character position after / before column x.
    std::optional<std::uint32_t> next_character(std::uint32_t x) const;
    std::optional<std::uint32_t> previous_character(std::uint32_t x) const;
    // The first character of the cell's text; none when it has no text.
    std::optional<char32_t> first_character(std::uint32_t x) const;
};

// Line `index` of the copy. A line below the line count that the screen
// does not have is a broken invariant.
void read_copy_line(const core::Screen& screen, std::uint64_t index, CopyLine& line);
CopyLine copy_line(const core::Screen& screen, std::uint64_t index);

// Whether line `index` starts a shell prompt.
bool prompt_line(const core::Screen& screen, std::uint64_t index);

// The widest column a position may have on a screen `width` columns wide.
std::uint32_t widest_column(std::uint32_t width);

// The text of columns `from` to `to` (both taken to their owners; wide
// characters whole); with `trim`, trailing spaces go unless the line wraps.
// Trimmed, a wrapped line ends at its last written cell: what lies after it
// is the column a wide character left when it wrapped whole, which the text
// joined with the next line must not take as a space.
std::string extract_line_range(std::uint32_t width, const CopyLine& line, std::uint32_t from, std::uint32_t to,
                               bool trim);
// The whole line, trimmed.
std::string full_line_text(std::uint32_t width, const CopyLine& line);

enum class WordClass : std::uint8_t { WhiteSpace, Separator, Word };

// With `spaces_only` every character but white space is a word character.
WordClass classify_word_char(char32_t c, std::string_view separators, bool spaces_only);
// The class of the character at position x (white space without text).
WordClass position_word_class(const CopyLine& line, std::uint32_t x, std::string_view separators,
                              bool spaces_only);

// The run of character positions of one class around column x, within the
// line: (x, x) on a line without character positions.
struct WordRange {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};
WordRange word_range(const CopyLine& line, std::uint32_t x, std::string_view separators);

}  // namespace zenk::server

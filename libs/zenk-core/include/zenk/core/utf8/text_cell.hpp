// TextCell and the rules that fold text into terminal cells: combining marks,
// joiners, variation selectors, emoji sequences and Hangul jamo join the cell
// before them; everything else starts a new cell. A cell's text is at most 21
// bytes and kept inline (CellText), so folding allocates nothing per cell.
//
// Pure functions over plain values; safe for concurrent use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zenk/core/utf8/utf8_config.hpp"

namespace zenk::core {

// UTF-8 text of at most 21 bytes stored inline.
class CellText {
public:
    static constexpr std::size_t capacity = 21;

    CellText() = default;
    // None when the text is longer than the capacity.
    static std::optional<CellText> from(std::string_view text);
    static CellText from_char(char32_t cp);

    std::string_view view() const { return {bytes_, size_}; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Appends a character; false (and nothing changes) when it would not fit.
    bool append(char32_t cp);

    friend bool operator==(const CellText& a, const CellText& b) { return a.view() == b.view(); }

private:
    char bytes_[capacity] = {};
    std::uint8_t size_ = 0;
};

// One cell's worth of text and its width.
struct TextCell {
    CellText text;
    std::uint8_t width = 0;

    friend bool operator==(const TextCell&, const TextCell&) = default;
};

// The previous cell as combine_char sees it.
struct TextCellView {
    std::string_view text;
    std::uint8_t width = 0;
};

struct Combined {
    enum class Kind : std::uint8_t {
        Alone,    // the character starts a new cell of `width`
        Joined,   // `text` and `width` replace the previous cell
        Dropped,  // the character is discarded
    };
    Kind kind = Kind::Dropped;
    std::uint8_t width = 0;
    CellText text;  // Joined only
};

// What `cp` does to the cell sequence, given the cell before it (or none).
Combined combine_char(std::optional<TextCellView> previous, char32_t cp, const Utf8Config& config);

// Whether `next` continues an emoji sequence started by `previous` (a flag
// pair, or a skin-tone modifier after a person or hand).
bool utf8_should_combine(char32_t previous, char32_t next);

std::vector<TextCell> fold_text_cells(std::string_view text, const Utf8Config& config);

// The sum of the widths of the folded cells.
std::size_t text_width(std::string_view text, const Utf8Config& config);

// The longest run of whole leading cells whose widths add up to at most
// `max_width`; zero-width cells before the cut are kept.
std::string truncate_to_width(std::string_view text, std::size_t max_width, const Utf8Config& config);

// The code point when the text is exactly one character.
std::optional<char32_t> single_codepoint(std::string_view text);

}  // namespace zenk::core

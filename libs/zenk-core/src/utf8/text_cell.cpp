/*
 * Groups UTF-8 text into terminal cells, so that combining marks, joined emoji, flags and Hangul
 * jamo can share one cell. For each decoded character, combine_char looks at the cell before it
 * and decides whether to start a new cell, extend the old one or drop the character. The fold
 * template runs that decision over a whole string, and listing, measuring and truncating all go
 * through it, so they agree on where cells begin. Widths come from the Utf8Config passed in, and
 * no state is kept between calls.
 */
#include "zenk/core/utf8/text_cell.hpp"

#include <cstring>

#include "zenk/text/utf8.hpp"

namespace zenk::core {
namespace {

constexpr char32_t zero_width_joiner = 0x200D;
constexpr char32_t variation_selector_16 = 0xFE0F;
constexpr char32_t hangul_filler = 0x3164;

// These three tests let combine_char keep jamo in the order leading, vowel, trailing.
bool is_leading_jamo(char32_t c) { return (c >= 0x1100 && c <= 0x115F) || (c >= 0xA960 && c <= 0xA97C); }
bool is_vowel_jamo(char32_t c) { return (c >= 0x1160 && c <= 0x11A7) || (c >= 0xD7B0 && c <= 0xD7C6); }
bool is_trailing_jamo(char32_t c) { return (c >= 0x11A8 && c <= 0x11FF) || (c >= 0xD7CB && c <= 0xD7FB); }

// Steps back over continuation bytes to the last lead byte and decodes from there: for bytes 61 C3
// A9 it skips A9, stops at C3 and yields U+00E9. The text must not be empty; combine_char checks
// that first.
char32_t last_char(std::string_view text) {
    std::size_t start = text.size();
    while (start > 0) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
    }
    std::size_t pos = start;
    return text::decode_next_lossy(text, pos);
}

Combined alone(std::uint8_t width) { return {Combined::Kind::Alone, width, {}}; }

// Appends `cp` to the previous cell, or starts a new cell when the joined text
// would pass the inline capacity.
Combined append(const TextCellView& previous, char32_t cp, bool widen, const Utf8Config& config) {
    if (previous.text.size() + text::utf8_length(cp) > CellText::capacity) {
        return alone(config.width(cp));
    }
    // The result of from can be dereferenced untested, because the size check above proved that
    // the previous text alone fits.
    Combined out{Combined::Kind::Joined, previous.width, *CellText::from(previous.text)};
    out.text.append(cp);
    if (widen && out.width == 1) out.width = 2;
    return out;
}

// Walks the text, keeping the cell being built in `current` and handing every
// finished cell to `emit`.
template <typename Emit>
void fold(std::string_view text, const Utf8Config& config, Emit&& emit) {
    std::optional<TextCell> current;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t cp = text::decode_next_lossy(text, pos);
        std::optional<TextCellView> previous;
        if (current) previous = TextCellView{current->text.view(), current->width};
        // The previous view points into current, but the result holds its own copy of the bytes,
        // so current can be overwritten below.
        const Combined c = combine_char(previous, cp, config);
        switch (c.kind) {
            case Combined::Kind::Alone:
                if (current) emit(*current);
                current = TextCell{CellText::from_char(cp), c.width};
                break;
            case Combined::Kind::Joined:
                // Joined is returned only when there was a previous cell, so current is set here.
                current->text = c.text;
                current->width = c.width;
                break;
            case Combined::Kind::Dropped:
                break;
        }
    }
    // A cell is emitted when the next one starts, so the last one has to be flushed by hand.
    if (current) emit(*current);
}

}  // namespace

// Takes the text whole or not at all; cutting it to fit could split a character.
std::optional<CellText> CellText::from(std::string_view text) {
    if (text.size() > capacity) return std::nullopt;
    CellText out;
    std::memcpy(out.bytes_, text.data(), text.size());
    out.size_ = static_cast<std::uint8_t>(text.size());
    return out;
}

CellText CellText::from_char(char32_t cp) {
    CellText out;
    out.size_ = static_cast<std::uint8_t>(text::write_utf8(cp, out.bytes_));
    return out;
}

bool CellText::append(char32_t cp) {
    if (size_ + text::utf8_length(cp) > capacity) return false;
    size_ += static_cast<std::uint8_t>(text::write_utf8(cp, bytes_ + size_));
    return true;
}

// True for two regional indicators, which make a flag, and for a skin tone modifier after one of
// the listed emoji. U+1F44D followed by U+1F3FD joins, U+1F600 followed by U+1F3FD does not.
bool utf8_should_combine(char32_t previous, char32_t next) {
    const auto in = [](char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; };
    if (in(previous, 0x1F1E6, 0x1F1FF) && in(next, 0x1F1E6, 0x1F1FF)) return true;
    if (!in(next, 0x1F3FB, 0x1F3FF)) return false;
    const char32_t p = previous;
    return in(p, 0x1F44B, 0x1F450) || in(p, 0x1F466, 0x1F469) || p == 0x1F46E ||
           in(p, 0x1F470, 0x1F478) || p == 0x1F47C || in(p, 0x1F481, 0x1F483) ||
           in(p, 0x1F485, 0x1F487) || p == 0x1F4AA || p == 0x1F575 || p == 0x1F57A ||
           p == 0x1F590 || in(p, 0x1F595, 0x1F596) || in(p, 0x1F645, 0x1F647) ||
           in(p, 0x1F64B, 0x1F64F) || in(p, 0x1F6B4, 0x1F6B6) || p == 0x1F926 ||
           in(p, 0x1F937, 0x1F939) || in(p, 0x1F93D, 0x1F93E) || in(p, 0x1F9B5, 0x1F9B6) ||
           in(p, 0x1F9B8, 0x1F9B9) || in(p, 0x1F9CD, 0x1F9CF) || in(p, 0x1F9D1, 0x1F9DF);
}

Combined combine_char(std::optional<TextCellView> previous, char32_t cp, const Utf8Config& config) {
    if (cp == hangul_filler) return {};
    // A zero-width cell cannot be extended, so it counts as no previous cell.
    const bool has_previous = previous && !previous->text.empty() && previous->width != 0;
    if (cp == zero_width_joiner || cp == variation_selector_16) {
        if (!has_previous) return {};
        const bool widen = cp == variation_selector_16 && config.variation_selector_always_wide();
        return append(*previous, cp, widen, config);
    }
    const std::uint8_t width = config.width(cp);
    // Tested before the zero-width rule, so ASCII gets its own cell even if an override sets its
    // width to 0.
    if (cp < 0x80) return alone(width);
    if (!has_previous) return width == 0 ? Combined{} : alone(width);
    if (width == 0) return append(*previous, cp, false, config);
    if (is_leading_jamo(cp)) return alone(width);
    // U+1100, U+1161 and U+11A8 in a row become one cell with the width of the first. A vowel or
    // trailing jamo after the wrong kind of character is dropped, but with no previous cell the
    // check above has already given it a cell of its own.
    if (is_vowel_jamo(cp)) {
        return is_leading_jamo(last_char(previous->text)) ? append(*previous, cp, false, config) : Combined{};
    }
    if (is_trailing_jamo(cp)) {
        return is_vowel_jamo(last_char(previous->text)) ? append(*previous, cp, false, config) : Combined{};
    }
    // Only a cell of exactly one character qualifies, so a third regional indicator starts a new
    // cell and four in a row make two flags. Widening turns two one-cell indicators into one
    // two-cell flag.
    if (const auto single = single_codepoint(previous->text); single && utf8_should_combine(*single, cp)) {
        return append(*previous, cp, true, config);
    }
    // The joiner takes three bytes in UTF-8, so a shorter cell cannot end in it. The joined emoji
    // adds no width.
    if (previous->text.size() > 2 && last_char(previous->text) == zero_width_joiner) {
        return append(*previous, cp, false, config);
    }
    return alone(width);
}

std::vector<TextCell> fold_text_cells(std::string_view text, const Utf8Config& config) {
    std::vector<TextCell> cells;
    fold(text, config, [&](const TextCell& cell) { cells.push_back(cell); });
    return cells;
}

std::size_t text_width(std::string_view text, const Utf8Config& config) {
    std::size_t total = 0;
    fold(text, config, [&](const TextCell& cell) { total += cell.width; });
    return total;
}

std::string truncate_to_width(std::string_view text, std::size_t max_width, const Utf8Config& config) {
    std::string out;
    std::size_t total = 0;
    bool done = false;
    fold(text, config, [&](const TextCell& cell) {
        // The fold cannot be stopped early, so the remaining cells are walked and ignored.
        if (done) return;
        const std::size_t next = total + cell.width;  // widths are tiny; cannot wrap
        // With a limit of 4, "a" and two wide characters keep "a" and the first one (1 + 2 = 3),
        // since the next would reach 5. Nothing after that is added, even a narrow cell that would
        // fit. Zero-width cells pass at the limit.
        if (cell.width != 0 && next > max_width) {
            done = true;
            return;
        }
        total = next;
        out += cell.text.view();
    });
    return out;
}

std::optional<char32_t> single_codepoint(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t pos = 0;
    const char32_t cp = text::decode_next_lossy(text, pos);
    if (pos != text.size()) return std::nullopt;
    return cp;
}

}  // namespace zenk::core

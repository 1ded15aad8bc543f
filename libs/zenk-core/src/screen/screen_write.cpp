// Writing characters onto a screen, and the alternate screen.

#include <algorithm>

#include "zenk/core/screen/screen.hpp"
#include "zenk/core/utf8/text_cell.hpp"

namespace zenk::core {

namespace {

constexpr Colour kDefault = colour::default_colour;

// DEC special graphics: the line-drawing characters; the rest stay as they are.
char32_t map_line_drawing(char32_t ch) {
    switch (ch) {
        case 'j': return 0x2518;
        case 'k': return 0x2510;
        case 'l': return 0x250C;
        case 'm': return 0x2514;
        case 'n': return 0x253C;
        case 'q': return 0x2500;
        case 't': return 0x251C;
        case 'u': return 0x2524;
        case 'v': return 0x2534;
        case 'w': return 0x252C;
        case 'x': return 0x2502;
        default: return ch;
    }
}

}  // namespace

std::uint8_t Screen::char_width(char32_t ch) {
    if (ch < 0x10000) {
        if (bmp_widths_.empty()) bmp_widths_.assign(0x10000, 0xFF);
        std::uint8_t& w = bmp_widths_[ch];
        if (w == 0xFF) w = utf8_.width(ch);
        return w;
    }
    WidthSlot& slot = width_cache_[ch % kWidthCacheSize];
    if (slot.ch != ch) slot = WidthSlot{ch, utf8_.width(ch)};
    return slot.width;
}

bool Screen::may_join_previous(char32_t ch, std::uint32_t width) {
    // Only these ever join the cell before them (or are dropped): zero-width
    // characters, joiners and selectors, Hangul vowels and final consonants,
    // the second half of an emoji pair (regional indicators, skin tones) and
    // the Hangul filler. Everything else stands alone at its own width.
    return width == 0 || ch == 0x200D || ch == 0xFE0F || ch == 0x3164 || (ch >= 0x1160 && ch <= 0x11FF) ||
           (ch >= 0xD7B0 && ch <= 0xD7FF) || (ch >= 0x1F1E6 && ch <= 0x1F1FF) || (ch >= 0x1F3FB && ch <= 0x1F3FF);
}

bool Screen::previous_ends_with_joiner() const {
    // Anything may join a cell that ends with a zero-width joiner. Only the
    // cell left of the cursor (or the last one, with a wrap pending) matters;
    // a padding cell's owner ends the same way as the cell text it stores.
    if (!joiner_cells_ || cy_ >= sy()) return false;
    const auto& cells = grid_.line(cy_).cells;
    const std::uint32_t x = pending_wrap_ ? sx() - 1 : x0();
    if (!pending_wrap_ && x == 0) return false;
    std::uint32_t col = pending_wrap_ ? x : x - 1;
    if (col >= cells.size()) return false;
    if (cells[col].is_padding() && col > 0 && cells[col - 1].width >= 2 && !cells[col - 1].is_padding()) {
        --col;  // the usual case: the left half of a two-cell character
    } else if (cells[col].is_padding()) {
        auto owner = grid_.line(cy_).owning_cell_x(col);
        if (!owner) return false;
        col = *owner;
    }
    return cells[col].text().ends_with("\xE2\x80\x8D");
}

void Screen::write_char(char32_t ch, const Pen& pen, bool line_drawing) {
    const std::uint32_t sx = this->sx();
    const std::uint32_t sy = this->sy();
    if (line_drawing) ch = map_line_drawing(ch);
    std::uint32_t w = char_width(ch);

    // The cell this character may join: the one left of the cursor, or the
    // last column while a wrap is pending; a padding cell means its owner.
    if (ch >= 0x80 && (may_join_previous(ch, w) || previous_ends_with_joiner())) {
        GridCell* prev = nullptr;
        std::uint32_t px = 0;
        if (cy_ < sy) {
            GridLine& line = grid_.line(cy_);
            std::optional<std::uint32_t> col;
            if (pending_wrap_)
                col = sx - 1;
            else if (x0() > 0)
                col = x0() - 1;
            if (col && *col < line.cells.size()) {
                if (line.cells[*col].is_padding()) col = line.owning_cell_x(*col);
                if (col) {
                    px = *col;
                    prev = &line.cells[px];
                }
            }
        }
        std::optional<TextCellView> view;
        if (prev) view = TextCellView{prev->text(), static_cast<std::uint8_t>(prev->width)};
        const Combined combined = combine_char(view, ch, utf8_);
        if (combined.kind == Combined::Kind::Dropped) return;
        if (combined.kind == Combined::Kind::Joined) {
            GridLine& line = grid_.line(cy_);
            const std::uint32_t old_width = prev->width;
            prev->set_text(combined.text.view());
            if (combined.text.view().ends_with("\xE2\x80\x8D")) joiner_cells_ = true;
            prev->width = combined.width & 3;
            if (combined.width == 2 && px + 1 < line.cells.size()) line.cells[px + 1] = GridCell::padding_for(*prev);
            line.time = now();
            if (old_width == 1 && combined.width == 2 && !pending_wrap_) {
                if (px + 2 < sx) {
                    cx_ = px + 2;
                } else {
                    cx_ = sx - 1;
                    pending_wrap_ = (mode_ & mode::kWrap) != 0;
                }
            }
            return;
        }
        w = combined.width;
    }

    // Wrap before writing: a pending wrap, or a character that does not fit.
    const bool wrap = (mode_ & mode::kWrap) != 0;
    bool wrapped_here = false;
    if (pending_wrap_ && wrap) {
        if (cy_ < sy) grid_.line(cy_).set_wrapped(true);
        next_line();
        wrapped_here = true;
    } else {
        pending_wrap_ = false;
    }
    if (wrap && cx_ > (sx > w ? sx - w : 0)) {
        if (cy_ < sy) grid_.line(cy_).set_wrapped(true);
        next_line();
        wrapped_here = true;
    }

    // Refusals: a wide character that cannot fit.
    const std::int64_t room = std::int64_t{sx} - w;
    if (w >= 2 && !wrap && (sx < w || std::int64_t{cx_} > room)) return;
    if (cy_ >= sy) return;
    const std::uint32_t x = x0();
    if (std::int64_t{x} > room) return;

    // A line that continued onto this one no longer does.
    if (cy_ > 0 && x == 0 && !wrapped_here) grid_.line(cy_ - 1).set_wrapped(false);

    GridLine& line = grid_.line(cy_);
    auto& cells = line.cells;
    if (x >= cells.size()) return;

    // Repair wide characters this one overwrites in part.
    const bool old_padding = cells[x].is_padding();
    const bool old_narrow = cells[x].width == 1 && !old_padding;
    if (old_padding)
        if (auto owner = line.owning_cell_x(x); owner && *owner != x) cells[*owner] = GridCell::blank(kDefault);
    if (!(old_narrow && w == 1)) {
        for (std::size_t c = std::size_t{x} + std::max<std::uint32_t>(w, 1); c < cells.size() && c < sx; ++c) {
            if (!cells[c].is_padding()) break;
            cells[c] = GridCell::blank(kDefault);
        }
    }

    cells[x] = GridCell::from_state(ch, static_cast<std::uint8_t>(w), pen, 0);
    for (std::uint32_t k = 1; k < w && std::size_t{x} + k < cells.size(); ++k)
        cells[x + k] = GridCell::padding_for(cells[x]);
    line.time = now();

    if (wrap && std::uint64_t{x} + w >= sx) {
        cx_ = sx - 1;
        pending_wrap_ = true;
    } else {
        cx_ = std::min(x + w, sx - 1);
        pending_wrap_ = false;
    }
}

void Screen::collect_add_ascii(std::string_view run, const Pen& pen, bool line_drawing) {
    if (line_drawing || !ascii_narrow_) {
        for (char c : run) write_char(static_cast<unsigned char>(c), pen, line_drawing);
        return;
    }
    // A narrow character over a narrow one, with no wrap pending and not at the
    // start of a continued row, needs no combining, wrapping or repair: store it
    // and step. Everything else goes through write_char.
    const GridCell proto = GridCell::from_state(U' ', 1, pen, 0);
    const std::uint32_t sx = this->sx();
    const bool wrap = (mode_ & mode::kWrap) != 0;
    const std::int64_t now = this->now();
    std::size_t i = 0;
    while (i < run.size()) {
        const std::uint32_t x = cx_;
        if (pending_wrap_ || x >= sx || (x == 0 && cy_ > 0)) {
            write_char(static_cast<unsigned char>(run[i++]), pen, false);
            continue;
        }
        GridLine& line = grid_.line(cy_);
        GridCell* cells = line.cells.data();
        const std::uint32_t end = static_cast<std::uint32_t>(std::min<std::size_t>(sx, line.cells.size()));
        std::uint32_t cx = x;
        bool wrote = false;
        while (i < run.size() && cx < end) {
            GridCell& cell = cells[cx];
            if (cell.width != 1 || cell.is_padding()) break;
            cell = proto;
            cell.set_text(std::string_view(&run[i], 1));
            ++i;
            wrote = true;
            if (cx + 1 >= sx) {
                pending_wrap_ = wrap;  // the cursor stays on the last column
                break;
            }
            ++cx;
        }
        cx_ = cx;
        if (wrote)
            line.time = now;
        else
            write_char(static_cast<unsigned char>(run[i++]), pen, false);
    }
}

// --- Alternate screen -------------------------------------------------------

void Screen::alternate_on(Colour bg, bool save_cursor) {
    if (saved_grid_) return;
    Grid saved(sx(), sy(), 0);
    for (std::uint32_t y = 0; y < sy(); ++y) {
        GridLine copy = grid_.line(y);
        copy.resize_width_preserving_wrap(sx(), kDefault, copy.time);
        saved.line(y) = std::move(copy);
    }
    saved_grid_.emplace(SavedGrid{std::move(saved), grid_.history_enabled()});
    if (save_cursor) {
        saved_cx_ = cx_;
        saved_cy_ = cy_;
        saved_wrap_ = pending_wrap_;
        alt_cx_ = x0();
        alt_cy_ = cy_;
    }
    clear_screen(bg);
    grid_.set_history_enabled(false);
    pending_wrap_ = false;
    cx_ = 0;
    cy_ = 0;
}

void Screen::alternate_off(Colour, bool restore_cursor) {
    if (!saved_grid_) {
        if (restore_cursor && saved_cx_ && saved_cy_) restore_saved_cursor();
        return;
    }
    SavedGrid saved = std::move(*saved_grid_);
    saved_grid_.reset();
    const std::uint32_t width = sx();
    const std::uint32_t height = sy();

    // Back to the size of the moment of entry, so the history is at the width
    // the normal screen had; then the normal screen's lines come back.
    grid_.resize_width(saved.grid.width());
    grid_.resize_height(saved.grid.height(), cy_);
    const std::int64_t now = this->now();
    for (std::uint32_t y = 0; y < sy() && y < saved.grid.height(); ++y) {
        GridLine line = std::move(saved.grid.line(y));
        line.resize_width_preserving_wrap(sx(), kDefault, now);
        grid_.line(y) = std::move(line);
    }
    grid_.set_history_enabled(saved.history_enabled);

    // Then to the current size, as a resize does.
    resize_grid(width, height);

    if (restore_cursor && saved_cx_ && saved_cy_) {
        restore_saved_cursor();
    } else {
        pending_wrap_ = false;
    }
}

}  // namespace zenk::core

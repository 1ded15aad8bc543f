// Writing characters onto a screen, and the alternate screen.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "screen/ascii_cells.hpp"
#include "zenk/core/screen/screen.hpp"
#include "zenk/core/utf8/text_cell.hpp"

namespace zenk::core {

namespace {

// DEC special graphics, the whole set from the backquote to the tilde; every
// other character stays as it is.
char32_t map_line_drawing(char32_t ch) {
    static constexpr char32_t kGlyphs[] = {
        0x25C6,  // ` diamond
        0x2592,  // a checkerboard
        0x2409,  // b HT
        0x240C,  // c FF
        0x240D,  // d CR
        0x240A,  // e LF
        0x00B0,  // f degree
        0x00B1,  // g plus-minus
        0x2424,  // h NL
        0x240B,  // i VT
        0x2518,  // j lower right corner
        0x2510,  // k upper right corner
        0x250C,  // l upper left corner
        0x2514,  // m lower left corner
        0x253C,  // n crossing lines
        0x23BA,  // o scan line 1
        0x23BB,  // p scan line 3
        0x2500,  // q horizontal line (scan line 5)
        0x23BC,  // r scan line 7
        0x23BD,  // s scan line 9
        0x251C,  // t left tee
        0x2524,  // u right tee
        0x2534,  // v bottom tee
        0x252C,  // w top tee
        0x2502,  // x vertical line
        0x2264,  // y less than or equal
        0x2265,  // z greater than or equal
        0x03C0,  // { pi
        0x2260,  // | not equal
        0x00A3,  // } pound sign
        0x00B7,  // ~ centred dot
    };
    return ch >= U'`' && ch <= U'~' ? kGlyphs[ch - U'`'] : ch;
}

// The width of every character of the Basic Multilingual Plane under the
// default settings, worked out once for the whole process.
const std::array<std::uint8_t, 0x10000>& default_bmp_widths() {
    static const std::array<std::uint8_t, 0x10000> widths = [] {
        std::array<std::uint8_t, 0x10000> out{};
        const Utf8Config& config = Utf8Config::defaults();
        for (char32_t c = 0; c < 0x10000; ++c) out[c] = config.width(c);
        return out;
    }();
    return widths;
}

// The cell of a character kPlainWidths knows (so a scalar value other than NUL).
StoredCell plain_cell(char32_t ch, std::uint32_t width, std::uint32_t style) {
    return {static_cast<std::uint32_t>(ch) | (width << StoredCell::kWidthShift), style};
}

}  // namespace

std::uint8_t Screen::char_width(char32_t ch) {
    if (ch < 0x10000 && default_widths_) {
        if (!shared_widths_) shared_widths_ = default_bmp_widths().data();
        return shared_widths_[ch];
    }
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
    const GridLine& line = grid_.line(cy_);
    if (!pending_wrap_ && x0() == 0) return false;
    std::uint32_t col = pending_wrap_ ? sx() - 1 : x0() - 1;
    StoredCell cell = line.get(col);
    if (cell.is_padding()) {
        // Usually the right half of a two-column character.
        if (col > 0 && line.cells[col - 1].width() >= 2 && !line.cells[col - 1].is_padding()) {
            cell = line.cells[col - 1];
        } else {
            auto owner = line.owning_cell_x(col);
            if (!owner) return false;
            cell = line.cells[*owner];
        }
    }
    if (!cell.is_cluster()) return cell.code() == 0x200D;
    char buffer[4];
    return grid_.text(cell, buffer).ends_with("\xE2\x80\x8D");
}

void Screen::store_char(GridLine& line, std::uint32_t x, StoredCell cell, std::uint32_t w, std::uint32_t sx) {
    if (x >= line.used()) {
        // Past the stored cells everything is an implied blank: nothing to repair.
        line.at(x) = cell;
    } else {
        // Repair wide characters this one overwrites in part.
        const StoredCell old = line.cells[x];
        const bool old_padding = old.is_padding();
        const bool old_narrow = old.width() == 1 && !old_padding;
        if (old_padding)
            if (auto owner = line.owning_cell_x(x); owner && *owner != x) line.at(*owner) = StoredCell::blank();
        if (!(old_narrow && w == 1)) {
            for (std::uint32_t c = x + std::max<std::uint32_t>(w, 1); c < line.used() && c < sx; ++c) {
                if (!line.cells[c].is_padding()) break;
                line.cells[c] = StoredCell::blank();
            }
        }
        line.cells[x] = cell;
    }
    for (std::uint32_t k = 1; k < w && x + k < sx; ++k) line.at(x + k) = StoredCell::padding_for(cell);
}

void Screen::add_chars(std::span<const char32_t> chars, const Pen& pen) {
    if (!default_widths_ || (mode_ & mode::kInsert)) {
        for (const char32_t ch : chars) write_char(ch, pen, false);
        return;
    }
    // The width of a Basic Multilingual Plane character (a scalar value, not
    // ASCII) under the default settings when it stands alone at one or two
    // columns, never joining the cell before it; else 0.
    static const std::array<std::uint8_t, 0x10000> kPlainWidths = [] {
        std::array<std::uint8_t, 0x10000> out{};
        const std::array<std::uint8_t, 0x10000>& all = default_bmp_widths();
        for (char32_t c = 0x80; c < 0x10000; ++c)
            if ((all[c] == 1 || all[c] == 2) && !may_join_previous(c, all[c]) && (c < 0xD800 || c > 0xDFFF))
                out[c] = all[c];
        return out;
    }();
    const std::uint8_t* const plain = kPlainWidths.data();
    const std::uint32_t sx = this->sx();
    // Such a character, written after the first column and short of the last
    // one with no wrap pending, needs no combining, wrapping or cursor fix-up:
    // a stretch of them is stored into its line at once. Only the first of a
    // stretch may join the cell before it (one ending with a joiner); each
    // next one follows a character of the stretch. Everything else goes
    // through write_char.
    std::size_t i = 0;
    while (i < chars.size()) {
        std::uint32_t x = cx_;
        const char32_t first = chars[i];
        const std::uint32_t first_width = first < 0x10000 ? plain[first] : 0;
        if (first_width == 0 || pending_wrap_ || x == 0 || x + first_width >= sx || cy_ >= sy() ||
            previous_ends_with_joiner()) {
            write_char(first, pen, false);
            ++i;
            continue;
        }
        // How many of the characters fit the stretch, and up to which column.
        std::size_t stop = i + 1;
        std::uint32_t end_x = x + first_width;
        while (stop < chars.size()) {
            const char32_t ch = chars[stop];
            const std::uint32_t w = ch < 0x10000 ? plain[ch] : 0;
            if (w == 0 || end_x + w >= sx) break;
            end_x += w;
            ++stop;
        }
        const std::uint32_t style = grid_.style_number(pen);  // before any cell is read: it may renumber them
        GridLine& line = grid_.line_mut(cy_);
        if (x >= line.used()) {
            // Past the stored cells (implied blanks): appended, with nothing to repair.
            line.cells.resize(end_x);
            StoredCell* cell = line.cells.data() + x;
            for (; i < stop; ++i) {
                const char32_t ch = chars[i];
                const std::uint8_t w = plain[ch];
                *cell = plain_cell(ch, w, style);
                if (w == 2) cell[1] = StoredCell::padding_for(*cell);
                cell += w;
            }
        } else {
            for (; i < stop; ++i) {
                const char32_t ch = chars[i];
                const std::uint8_t w = plain[ch];
                store_char(line, x, plain_cell(ch, w, style), w, sx);
                x += w;
            }
        }
        line.time = now();
        cx_ = end_x;
    }
}

void Screen::write_char(char32_t ch, const Pen& pen, bool line_drawing) {
    const std::uint32_t sx = this->sx();
    const std::uint32_t sy = this->sy();
    if (line_drawing) ch = map_line_drawing(ch);
    std::uint32_t w = char_width(ch);

    // The cell this character may join: the one left of the cursor, or the
    // last column while a wrap is pending; a padding cell means its owner.
    if (ch >= 0x80 && (may_join_previous(ch, w) || previous_ends_with_joiner())) {
        std::optional<std::uint32_t> col;
        if (cy_ < sy) {
            const GridLine& line = grid_.line(cy_);
            if (pending_wrap_)
                col = sx - 1;
            else if (x0() > 0)
                col = x0() - 1;
            if (col && line.is_padding(*col)) col = line.owning_cell_x(*col);
        }
        std::optional<TextCellView> view;
        char buffer[4];
        if (col) {
            const StoredCell prev = grid_.line(cy_).get(*col);
            view = TextCellView{grid_.text(prev, buffer), prev.width()};
        }
        const Combined combined = combine_char(view, ch, utf8_);
        if (combined.kind == Combined::Kind::Dropped) return;
        if (combined.kind == Combined::Kind::Joined) {
            const std::uint32_t px = *col;
            // Interning the text may renumber cells, so the line is read after it.
            const std::uint32_t content = grid_.content_bits(combined.text.view());
            GridLine& line = grid_.line_mut(cy_);
            StoredCell& prev = line.at(px);
            const std::uint32_t old_width = prev.width();
            prev.set_content(content);
            prev.set_width(combined.width);
            const StoredCell joined = prev;
            if (combined.text.view().ends_with("\xE2\x80\x8D")) joiner_cells_ = true;
            if (combined.width == 2 && px + 1 < sx) line.at(px + 1) = StoredCell::padding_for(joined);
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
        if (cy_ < sy) grid_.line_mut(cy_).set_wrapped(true);
        next_line();
        wrapped_here = true;
    } else {
        pending_wrap_ = false;
    }
    if (wrap && cx_ > (sx > w ? sx - w : 0)) {
        if (cy_ < sy) grid_.line_mut(cy_).set_wrapped(true);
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
    if (cy_ > 0 && x == 0 && !wrapped_here && grid_.line(cy_ - 1).wrapped())
        grid_.line_mut(cy_ - 1).set_wrapped(false);

    const std::uint32_t style = grid_.style_number(pen);  // before any cell is read: it may renumber them
    GridLine& line = grid_.line_mut(cy_);
    if (mode_ & mode::kInsert) {
        blank_split_character(line, x);
        insert_room(line, x, w);
    }

    store_char(line, x, StoredCell::character(ch, static_cast<std::uint8_t>(w), style), w, sx);
    line.time = now();

    if (wrap && std::uint64_t{x} + w >= sx) {
        cx_ = sx - 1;
        pending_wrap_ = true;
    } else {
        cx_ = std::min(x + w, sx - 1);
        pending_wrap_ = false;
    }
}

void Screen::add_ascii_run(std::string_view run, const Pen& pen, bool line_drawing) {
    if (line_drawing || !ascii_narrow_ || (mode_ & mode::kInsert)) {
        for (char c : run) write_char(static_cast<unsigned char>(c), pen, line_drawing);
        return;
    }
    // A narrow character over a narrow one, with no wrap pending, needs no
    // combining or wrapping: store it and step. Everything else goes through
    // write_char.
    const std::uint32_t sx = this->sx();
    const bool wrap = (mode_ & mode::kWrap) != 0;
    const std::int64_t now = this->now();
    std::size_t i = 0;
    while (i < run.size()) {
        const std::uint32_t x = cx_;
        if (pending_wrap_ || x >= sx) {
            write_char(static_cast<unsigned char>(run[i++]), pen, false);
            continue;
        }
        // Text written from the start of a row ends the line above, if it
        // continued onto this row (as write_char does); a flood of lines
        // starts every one of them here.
        if (x == 0 && cy_ > 0 && grid_.line(cy_ - 1).wrapped()) grid_.line_mut(cy_ - 1).set_wrapped(false);
        const std::uint32_t style = grid_.style_number(pen);
        GridLine& line = grid_.line_mut(cy_);
        const std::size_t room = std::min<std::size_t>(run.size() - i, sx - x);
        const std::uint32_t used = line.used();
        // Only stored cells can be wide or padding; past them every column
        // takes a narrow character.
        const std::size_t stored = used > x ? std::min<std::size_t>(room, used - x) : 0;
        std::size_t count = 0;
        while (count < stored && line.cells[x + count].is_narrow()) ++count;
        if (count == stored) count = room;
        if (count == 0) {
            write_char(static_cast<unsigned char>(run[i++]), pen, false);
            continue;
        }
        // Stored cells are overwritten; past them the line grows by blanks
        // first (any gap before x stays blank).
        if (x + count > used) line.cells.resize(x + count);
        detail::put_ascii_cells(line.cells.data() + x, run.data() + i, count, style);
        i += count;
        line.time = now;
        if (x + count >= sx) {
            cx_ = sx - 1;
            pending_wrap_ = wrap;  // the cursor stays on the last column
        } else {
            cx_ = static_cast<std::uint32_t>(x + count);
        }
    }
}

// --- Alternate screen -------------------------------------------------------

void Screen::alternate_on(Colour bg, bool save_cursor) {
    if (saved_grid_) return;
    Grid saved(sx(), sy(), 0, grid_.clock());
    for (std::uint32_t y = 0; y < sy(); ++y) saved.set_line(y, saved.import_line(grid_, grid_.history_size() + y));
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

    // The alternate screen's rows are dropped first: reflowed with the
    // history below, a row longer than the width of entry would split into
    // it, and its wrapped top would join the normal screen's first row when
    // the width comes back.
    for (std::uint32_t y = 0; y < sy(); ++y) grid_.set_line(y, GridLine{});

    // Back to the size of the moment of entry, so the history is at the width
    // the normal screen had; then the normal screen's lines come back.
    grid_.resize_width(saved.grid.width());
    grid_.resize_height(saved.grid.height(), cy_);
    for (std::uint32_t y = 0; y < sy() && y < saved.grid.height(); ++y)
        grid_.set_line(y, grid_.import_line(saved.grid, y));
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

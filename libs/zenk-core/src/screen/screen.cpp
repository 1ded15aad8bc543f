// Screen operations: cursor movement, lines and scrolling, erasing, tabs,
// resets, titles, hyperlinks and history management.

#include "zenk/core/screen/screen.hpp"

#include <algorithm>

namespace zenk::core {

namespace {
constexpr Colour kDefault = colour::default_colour;
}  // namespace

// A size of zero is raised to one, so sx() - 1 and sy() - 1, used throughout as the last column
// and row, cannot wrap below zero.
Screen::Screen(std::uint16_t columns, std::uint16_t rows, std::uint64_t history_limit, Grid::Clock clock)
    : grid_(std::max<std::uint32_t>(columns, 1), std::max<std::uint32_t>(rows, 1), history_limit, std::move(clock)) {
    rlower_ = sy() - 1;
    reset_tabs();
}

Screen::Screen(const Screen& other, CopyTag)
    : grid_(other.grid_.copy()),
      title_(other.title_),
      title_revision_(other.title_revision_),
      window_name_(other.window_name_),
      path_(other.path_),
      title_stack_(other.title_stack_),
      title_stack_bytes_(other.title_stack_bytes_),
      tabs_(other.tabs_),
      hyperlinks_(other.hyperlinks_),
      utf8_(other.utf8_),
      bmp_widths_(other.bmp_widths_),
      default_widths_(other.default_widths_),
      shared_widths_(other.shared_widths_),
      width_cache_(other.width_cache_),
      ascii_narrow_(other.ascii_narrow_),
      joiner_cells_(other.joiner_cells_),
      saved_cx_(other.saved_cx_),
      saved_cy_(other.saved_cy_),
      saved_wrap_(other.saved_wrap_),
      alt_cx_(other.alt_cx_),
      alt_cy_(other.alt_cy_),
      bell_count_(other.bell_count_),
      cx_(other.cx_),
      cy_(other.cy_),
      rupper_(other.rupper_),
      rlower_(other.rlower_),
      mode_(other.mode_),
      cursor_style_(other.cursor_style_),
      hyperlink_id_(other.hyperlink_id_),
      pending_wrap_(other.pending_wrap_) {
    // The saved grid is copied as well, so a copy taken while the alternate screen is shown can
    // still go back to the normal one.
    if (other.saved_grid_) saved_grid_.emplace(SavedGrid{other.saved_grid_->grid.copy(), other.saved_grid_->history_enabled});
}

Screen Screen::copy() const { return Screen(*this, CopyTag{}); }

// Puts a stop at every eighth column after the first: 8 and 16 on a screen 20 wide. A screen of 8
// columns or fewer has none, and tab() then goes to the last column.
void Screen::reset_tabs() {
    tabs_.assign(sx(), false);
    for (std::uint32_t x = 8; x < sx(); x += 8) tabs_[x] = true;
}

// Widths worked out under the old configuration may no longer hold, so the caches are emptied
// along with the change. ascii_narrow_ stays true only if each character from 0x20 to 0x7E is one
// column wide.
void Screen::set_utf8_config(Utf8Config config) {
    utf8_ = std::move(config);
    width_cache_.fill(WidthSlot{});
    bmp_widths_.clear();
    default_widths_ = utf8_ == Utf8Config::defaults();
    ascii_narrow_ = true;
    for (char32_t c = 0x20; c < 0x7F; ++c)
        if (utf8_.width(c) != 1) ascii_narrow_ = false;
}

// Reading the count also clears it, so a bell is handed to one caller only.
std::uint64_t Screen::take_bell_count() {
    const std::uint64_t n = bell_count_;
    bell_count_ = 0;
    return n;
}

void Screen::bell() {
    // The count stops at its maximum instead of wrapping round to zero.
    if (bell_count_ != UINT64_MAX) ++bell_count_;
}

// --- Resize -----------------------------------------------------------------

void Screen::resize_grid(std::uint32_t width, std::uint32_t height) {
    width = std::max<std::uint32_t>(width, 1);
    height = std::max<std::uint32_t>(height, 1);
    if (width != sx()) {
        // While saved_grid_ is set, grid_ holds the alternate screen's rows below the normal
        // screen's history, and the two must be reflowed apart.
        if (saved_grid_) {
            resize_alternate_width(width);
        } else {
            grid_.resize_width(width);
        }
        reset_tabs();
    }
    if (height != sy()) grid_.resize_height(height, cy_);
    // A scroll region may not fit the new size, so it goes back to the whole screen.
    rupper_ = 0;
    rlower_ = sy() - 1;
    // Compared before cx_ is clamped: a pending wrap lasts only if the cursor is still at or past
    // the last column. From column 79 it survives a change from 80 columns to 60, where the cursor
    // lands on 59, but not one to 100.
    const bool at_end = cx_ >= sx() - 1;
    cx_ = std::min(cx_, sx() - 1);
    pending_wrap_ = pending_wrap_ && at_end;
}

// The alternate screen's rows are reflowed on their own: reflowed with the
// history above them, the rows a narrower width pushes off the top would go
// into the normal screen's history, which nothing reaches while the
// alternate screen is shown.
void Screen::resize_alternate_width(std::uint32_t width) {
    // Made with a history limit of 0, so rows pushed off its top by the reflow are not kept.
    Grid rows(sx(), sy(), 0, grid_.clock());
    for (std::uint32_t y = 0; y < sy(); ++y) {
        // import_line takes a line number that counts history first, hence the offset for grid_;
        // rows has no history, so below y alone is enough.
        rows.set_line(y, rows.import_line(grid_, grid_.history_size() + y));
        // The row is emptied once it has been moved out, so the reflow of grid_ has no
        // alternate-screen text to carry into the history.
        grid_.set_line(y, GridLine{});
    }
    grid_.resize_width(width);
    rows.resize_width(width);
    for (std::uint32_t y = 0; y < sy(); ++y) grid_.set_line(y, grid_.import_line(rows, y));
}

// A resize to the size the screen has changes nothing: the program on it
// keeps its scroll region.
void Screen::resize(std::uint16_t columns, std::uint16_t rows) {
    // Applies the same minimum of one as resize_grid, so asking for 0 columns on a one-column
    // screen also counts as no change.
    if (std::max<std::uint32_t>(columns, 1) == sx() && std::max<std::uint32_t>(rows, 1) == sy()) return;
    resize_grid(columns, rows);
}

// --- Cursor movement --------------------------------------------------------

// With origin mode on, vertical movement stays inside the scroll region (as
// long as the cursor is in it), as programs that set a region and the mode
// expect.
void Screen::cursor_up(std::uint32_t n) {
    pending_wrap_ = false;
    const std::uint32_t top = (mode_ & mode::kOrigin) && cy_ >= rupper_ ? rupper_ : 0;
    // Compares n with the distance to the top instead of subtracting first, which could go below
    // zero. With the top at 5 and the cursor on 7, moving up 3 stops at 5.
    cy_ = n > cy_ - top ? top : cy_ - n;
}

void Screen::cursor_down(std::uint32_t n) {
    pending_wrap_ = false;
    const std::uint32_t bottom = (mode_ & mode::kOrigin) && cy_ <= rlower_ ? rlower_ : sy() - 1;
    // Added in 64 bits so that a huge n stops at the bottom instead of wrapping round to a small
    // row.
    cy_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{cy_} + n, bottom));
}

// Horizontal movement goes by columns, wide characters or not: programs
// (line editors in particular) count the columns they move over.
void Screen::cursor_left(std::uint32_t n) {
    pending_wrap_ = false;
    cx_ = n > cx_ ? 0 : cx_ - n;
}

void Screen::cursor_right(std::uint32_t n) {
    pending_wrap_ = false;
    cx_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{cx_} + n, sx() - 1));
}

void Screen::backspace() {
    pending_wrap_ = false;
    const std::uint32_t x = x0();
    if (x > 0) {
        cx_ = x - 1;
        return;
    }
    // At the first column the cursor goes back to the end of the row above only if that row ran on
    // into this one by wrapping.
    if (cy_ > 0 && cy_ - 1 < sy() && grid_.line(cy_ - 1).wrapped()) {
        --cy_;
        cx_ = sx() - 1;
    }
}

void Screen::carriage_return() {
    pending_wrap_ = false;
    cx_ = 0;
}

void Screen::save_cursor() {
    saved_cx_ = cx_;
    saved_cy_ = cy_;
    saved_wrap_ = pending_wrap_;
}

void Screen::restore_saved_cursor() {
    // Both saved values must be set before this is called; restore_cursor checks that. They are
    // clamped because the screen may have shrunk since the save.
    cx_ = std::min(*saved_cx_, sx() - 1);
    cy_ = std::min(*saved_cy_, sy() - 1);
    // The pending wrap comes back only if wrapping is still on and the saved column is still the
    // last one or beyond. Saved at column 79 of 80, it is dropped on a screen now 100 wide.
    pending_wrap_ = saved_wrap_ && (mode_ & mode::kWrap) && *saved_cx_ >= sx() - 1;
}

void Screen::restore_cursor() {
    if (saved_cx_ && saved_cy_) restore_saved_cursor();
}

// --- Lines and scrolling ----------------------------------------------------

void Screen::next_line() {
    pending_wrap_ = false;
    // Scrolling happens only on the region's last row. Below the region the cursor moves down as
    // usual and stops at the screen's last row without scrolling.
    if (cy_ == rlower_)
        grid_.scroll_region_up(rupper_, rlower_, kDefault, rupper_ == 0);
    else if (cy_ < sy() - 1)
        ++cy_;
    cx_ = 0;
}

void Screen::linefeed(bool wrapped, Colour bg) {
    pending_wrap_ = false;
    // The row must be marked before the cursor moves or the region scrolls, since after that cy_
    // refers to a different line.
    if (wrapped && cy_ < sy() && !grid_.line(cy_).wrapped()) grid_.line_mut(cy_).set_wrapped(true);
    if (cy_ == rlower_)
        grid_.scroll_region_up(rupper_, cy_, bg, rupper_ == 0);
    else if (cy_ < sy() - 1)
        ++cy_;
}

void Screen::reverse_index(Colour bg) {
    pending_wrap_ = false;
    // The mirror of linefeed: scrolls on the region's first row, moves up elsewhere, and stops at
    // the top of the screen.
    if (cy_ == rupper_)
        grid_.scroll_region_down(rupper_, rlower_, bg);
    else if (cy_ > 0)
        --cy_;
}

void Screen::scroll_up(std::uint32_t n, Colour bg) {
    pending_wrap_ = false;
    // Scrolling by the region's height already empties it, so a larger n is cut down: for rows 3
    // to 7, n of 100 scrolls five times.
    const std::uint32_t times = std::min(n, rlower_ - rupper_ + 1);
    for (std::uint32_t i = 0; i < times; ++i) grid_.scroll_region_up(rupper_, rlower_, bg, rupper_ == 0);
}

void Screen::scroll_down(std::uint32_t n, Colour bg) {
    pending_wrap_ = false;
    const std::uint32_t times = std::min(n, rlower_ - rupper_ + 1);
    for (std::uint32_t i = 0; i < times; ++i) grid_.scroll_region_down(rupper_, rlower_, bg);
}

void Screen::insert_line(std::uint32_t n, Colour bg) {
    pending_wrap_ = false;
    // Nothing happens with the cursor outside the region. Inside it, the rows from the cursor to
    // the region's end are scrolled and those above stay put.
    if (cy_ < rupper_ || cy_ > rlower_) return;
    const std::uint32_t times = std::min(n, rlower_ - cy_ + 1);
    for (std::uint32_t i = 0; i < times; ++i) grid_.scroll_region_down(cy_, rlower_, bg);
}

void Screen::delete_line(std::uint32_t n, Colour bg) {
    pending_wrap_ = false;
    if (cy_ < rupper_ || cy_ > rlower_) return;
    const std::uint32_t times = std::min(n, rlower_ - cy_ + 1);
    // The last argument is false even for a region that starts at row 0, unlike in scroll_up.
    for (std::uint32_t i = 0; i < times; ++i) grid_.scroll_region_up(cy_, rlower_, bg, false);
}

void Screen::set_scroll_region(std::uint32_t top, std::uint32_t bottom) {
    bottom = std::min(bottom, sy() - 1);
    // A region needs at least two rows. On 24 rows, 5 to 99 becomes 5 to 23, while 23 to 99 is
    // refused and leaves region and cursor as they were.
    if (top >= bottom) return;
    pending_wrap_ = false;
    rupper_ = top;
    rlower_ = bottom;
    // Home: the region's top-left in origin mode, else the screen's.
    cx_ = 0;
    cy_ = (mode_ & mode::kOrigin) ? rupper_ : 0;
}

// --- Characters and erasing -------------------------------------------------

void Screen::clear_line_range(std::uint32_t row, std::uint32_t x0, std::uint32_t x1, Colour bg) {
    if (row >= sy()) return;
    const StoredCell blank = grid_.blank_cell(bg);
    GridLine& line = grid_.line_mut(row);
    // Both ends are inclusive. A start past the last column is clamped to sx(), which is above hi,
    // so no cell is erased but the wrap mark and the time are still updated.
    std::uint32_t lo = std::min(x0, sx());
    std::uint32_t hi = std::min(x1, sx() - 1);
    if (lo <= hi) {
        // A wide character is erased whole: a half left behind would be drawn
        // as something it is not and shift what follows.
        if (line.is_padding(lo))
            if (auto owner = line.owning_cell_x(lo)) lo = *owner;
        while (hi + 1 < sx() && line.is_padding(hi + 1)) ++hi;
        // By now the range covers whole characters: with a wide one in columns 4 and 5, erasing 5
        // to 7 really fills 4 to 7.
        line.fill(lo, hi, blank);
    }
    line.set_wrapped(false);
    line.time = now();
}

void Screen::clear_character(std::uint32_t n, Colour bg) {
    pending_wrap_ = false;
    const std::uint32_t x = x0();
    clear_line_range(cy_, x, static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{x} + n - 1, sx() - 1)),
                     bg);
}

void Screen::clear_end_of_line(Colour bg) { clear_line_range(cy_, x0(), sx() - 1, bg); }
void Screen::clear_start_of_line(Colour bg) { clear_line_range(cy_, 0, x0(), bg); }
void Screen::clear_line(Colour bg) { clear_line_range(cy_, 0, sx() - 1, bg); }

void Screen::clear_end_of_screen(Colour bg) {
    // The cursor's row goes through clear_line_range, which widens the range where it would cut a
    // wide character; the rows below are cleared whole and need no such care.
    clear_line_range(cy_, x0(), sx() - 1, bg);
    const std::int64_t now = this->now();
    const StoredCell blank = grid_.blank_cell(bg);
    for (std::uint32_t y = cy_ + 1; y < sy(); ++y) grid_.line_mut(y).clear(blank, sx(), now);
}

void Screen::clear_start_of_screen(Colour bg) {
    const std::int64_t now = this->now();
    const StoredCell blank = grid_.blank_cell(bg);
    // Rows above the cursor are cleared whole; its own row is cleared up to and including the
    // cursor's column.
    for (std::uint32_t y = 0; y < cy_ && y < sy(); ++y) grid_.line_mut(y).clear(blank, sx(), now);
    clear_line_range(cy_, 0, x0(), bg);
}

void Screen::clear_screen(Colour bg) {
    const std::int64_t now = this->now();
    const StoredCell blank = grid_.blank_cell(bg);
    for (std::uint32_t y = 0; y < sy(); ++y) grid_.line_mut(y).clear(blank, sx(), now);
}

void Screen::clear_history() { grid_.clear_history(); }

void Screen::insert_character(std::uint32_t n, Colour bg) {
    pending_wrap_ = false;
    if (cy_ >= sy()) return;
    const StoredCell blank = grid_.blank_cell(bg);
    GridLine& line = grid_.line_mut(cy_);
    const std::uint32_t x = x0();
    const std::uint32_t k = std::min(n, sx() - x);
    // The order matters: a wide character lying across x is blanked while its halves are still
    // together, then cells move right, and last the gap, which still holds old cells, is filled.
    blank_split_character(line, x);
    insert_room(line, x, k);
    line.fill(x, x + k - 1, blank);
    line.time = now();
}

void Screen::delete_character(std::uint32_t n, Colour bg) {
    pending_wrap_ = false;
    if (cy_ >= sy()) return;
    const StoredCell blank = grid_.blank_cell(bg);
    GridLine& line = grid_.line_mut(cy_);
    const std::uint32_t x = x0();
    const std::uint32_t k = std::min(n, sx() - x);
    // Wide characters cut at either end of the deleted columns go whole.
    blank_split_character(line, x);
    // The second cut is at the first column that is kept. If the deletion reaches the right edge
    // there is no such column to check.
    if (std::uint64_t{x} + k < sx()) blank_split_character(line, x + k);
    auto& cells = line.cells;
    // A line may store fewer cells than the screen has columns, the rest counting as default
    // blanks. Such blanks need only an erase; other blanks must be stored, so the line is first
    // brought to full width.
    if (blank.is_implied_blank()) {
        // The columns from the end come in as implied blanks.
        if (x < cells.size()) cells.erase(cells.begin() + x, cells.begin() + std::min<std::size_t>(cells.size(), x + k));
        line.trim();
    } else {
        cells.resize(sx());
        // Going left to right is right here because each source lies to the right of its target.
        // With 10 columns, x of 2 and k of 3, columns 2 to 6 take 5 to 9, and 7 to 9 become blank.
        for (std::uint32_t c = x; c < sx(); ++c) cells[c] = std::uint64_t{c} + k < sx() ? cells[c + k] : blank;
    }
    line.time = now();
}

void Screen::insert_room(GridLine& line, std::uint32_t x, std::uint32_t k) {
    shift_right(line, x, k);
    // A wide character pushed against the right edge loses its right half:
    // blank it rather than leave half a character.
    for (std::uint32_t c = sx() > 2 ? sx() - 2 : 0; c < line.used(); ++c) {
        const StoredCell cell = line.cells[c];
        // On 80 columns, a wide character now starting at column 79 would need column 80, which
        // does not exist.
        if (!cell.is_padding() && c + cell.width() > sx()) line.cells[c] = StoredCell::blank();
    }
    line.trim();
}

void Screen::blank_split_character(GridLine& line, std::uint32_t x) {
    // Acts only when x is the later part of a wide character, that is, when a cut before x would
    // split it. A character that starts at x is left alone.
    if (!line.is_padding(x)) return;
    const auto owner = line.owning_cell_x(x);
    // Blanks from the character's first cell through all its padding. If no owner is found, it
    // starts at x itself.
    std::uint32_t c = owner ? *owner : x;
    line.cells[c] = StoredCell::blank();
    while (++c < line.used() && line.cells[c].is_padding()) line.cells[c] = StoredCell::blank();
    line.trim();
}

void Screen::shift_right(GridLine& line, std::uint32_t x, std::uint32_t k) {
    // Cells at x and after move k columns right; those pushed past the last
    // column are dropped.
    auto& cells = line.cells;
    // Past the stored cells there are only implied blanks, and moving those changes nothing.
    if (x >= cells.size() || k == 0) return;
    const std::size_t size = std::min<std::size_t>(cells.size() + k, sx());
    cells.resize(size);
    // Runs from the right so that a cell is read before it is overwritten. With 10 cells on 12
    // columns, x of 2 and k of 3, columns 11 down to 5 take 8 down to 2, and the old column 9 is
    // dropped.
    for (std::size_t c = size; c-- > std::size_t{x} + k;) cells[c] = cells[c - k];
}

// --- Modes ------------------------------------------------------------------

void Screen::mode_clear(std::uint32_t bits) {
    mode_ &= ~bits;
    // A wrap left pending must not take effect once wrapping is off; restore_saved_cursor keeps
    // the same rule.
    if (!(mode_ & mode::kWrap)) pending_wrap_ = false;
}

// --- Tabs -------------------------------------------------------------------

void Screen::tab() {
    pending_wrap_ = false;
    // The search starts one column on, so a cursor already on a stop moves to the next one. With
    // none left it goes to the last column.
    for (std::uint32_t x = x0() + 1; x < sx(); ++x) {
        if (x < tabs_.size() && tabs_[x]) {
            cx_ = x;
            return;
        }
    }
    cx_ = sx() - 1;
}

void Screen::cursor_backward_tab(std::uint32_t n) {
    pending_wrap_ = false;
    // Goes back one stop a round and ends at column 0 however large n is. With stops at 8 and 16,
    // from column 20 one step gives 16, two give 8 and three give 0.
    for (std::uint32_t i = 0; i < n && cx_ > 0; ++i) {
        std::uint32_t x = cx_;
        while (x > 0) {
            --x;
            if (x < tabs_.size() && tabs_[x]) break;
        }
        cx_ = x;
    }
}

void Screen::set_tab_stop() {
    if (x0() < tabs_.size()) tabs_[x0()] = true;
}

void Screen::clear_tab_stop() {
    if (x0() < tabs_.size()) tabs_[x0()] = false;
}

void Screen::clear_all_tab_stops() { std::fill(tabs_.begin(), tabs_.end(), false); }

// --- Titles -----------------------------------------------------------------

void Screen::set_title(std::string_view text) {
    // Setting the same title again leaves the revision alone, so a changed number means a changed
    // title.
    if (text == title_) return;
    title_ = text;
    ++title_revision_;
}

void Screen::push_title() {
    title_stack_.push_back(title_);
    title_stack_bytes_ += title_.size();
    // The oldest titles are dropped until both the count and the byte limits hold. The newest
    // always stays, even if it is over the byte limit by itself.
    while (title_stack_.size() > 1 &&
           (title_stack_.size() > kTitleStackLimit || title_stack_bytes_ > kTitleStackBytes)) {
        title_stack_bytes_ -= title_stack_.front().size();
        title_stack_.pop_front();
    }
}

void Screen::pop_title() {
    if (title_stack_.empty()) return;
    // The comparison must come before the move, which takes the text out of the stack entry; for
    // the same reason the byte count below is lowered by the size of title_.
    if (title_stack_.back() != title_) ++title_revision_;
    title_ = std::move(title_stack_.back());
    title_stack_.pop_back();
    title_stack_bytes_ -= title_.size();
}

// --- Hyperlinks -------------------------------------------------------------

void Screen::osc_hyperlink(std::string_view text, bool) {
    // The text is parameters, a semicolon, then the address. Only the first semicolon splits, so
    // later ones belong to the address. A missing semicolon or an empty address ends the current
    // link, for which 0 stands.
    const std::size_t semi = text.find(';');
    if (semi == std::string_view::npos || semi + 1 == text.size()) {
        hyperlink_id_ = 0;
        return;
    }
    std::string_view params = text.substr(0, semi);
    const std::string_view uri = text.substr(semi + 1);
    std::string_view id;
    // Parameters are separated by colons: "id=a:b=1;u" gives id "a" and address "u". If several
    // begin with "id=", the last one wins; with none, the id is empty.
    while (true) {
        const std::size_t colon = params.find(':');
        const std::string_view item = params.substr(0, colon);
        if (item.starts_with("id=")) id = item.substr(3);
        if (colon == std::string_view::npos) break;
        params.remove_prefix(colon + 1);
    }
    hyperlink_id_ = hyperlinks_.put(uri, id);
}

std::optional<std::string_view> Screen::hyperlink_uri(std::uint32_t number) const { return hyperlinks_.uri(number); }

// --- Resets -----------------------------------------------------------------

void Screen::full_reset() {
    // The alternate screen is left first, so that the rest of the reset works on the normal one.
    if (saved_grid_) alternate_off(kDefault, false);
    cx_ = 0;
    cy_ = 0;
    pending_wrap_ = false;
    rupper_ = 0;
    rlower_ = sy() - 1;
    // Newline mode is the one setting carried over; the other modes go back to their initial
    // state.
    mode_ = kInitialMode | (mode_ & mode::kNewline);
    clear_screen(kDefault);
    reset_tabs();
    title_stack_.clear();
    title_stack_bytes_ = 0;
    hyperlink_id_ = 0;
    hyperlinks_.clear();
}

void Screen::alignment_test() {
    rupper_ = 0;
    rlower_ = sy() - 1;
    const std::int64_t now = this->now();
    for (std::uint32_t y = 0; y < sy(); ++y) {
        GridLine& line = grid_.line_mut(y);
        // Fills whole rows with a letter E in style 0 and opens the scroll region to the full
        // screen; the cursor is not moved.
        line.cells.assign(sx(), StoredCell::character('E', 1, 0));
        line.set_wrapped(false);
        line.time = now;
    }
}

// --- History ----------------------------------------------------------------

void Screen::set_history_limit(std::uint64_t limit) { grid_.set_history_limit(limit); }

void Screen::clear_history_and_hyperlinks(bool also_links) {
    grid_.clear_history();
    if (also_links) hyperlinks_.clear();
}

std::uint64_t Screen::history_bytes() const { return grid_.history_bytes(); }

bool Screen::delete_visible_line(std::uint32_t row) {
    // If the grid refuses the row, the cursor and the pending wrap are left as they were.
    if (!grid_.delete_visible_line(row)) return false;
    cx_ = std::min(cx_, sx() - 1);
    // Rows below the deleted one move up, so the cursor follows its text: deleting row 3 takes it
    // from 7 to 6, while a cursor on row 3 stays there.
    if (cy_ > row) --cy_;
    cy_ = std::min(cy_, sy() - 1);
    pending_wrap_ = false;
    return true;
}

bool Screen::delete_absolute_line(std::size_t index) {
    const std::size_t h = grid_.history_size();
    // The index counts history lines first and visible rows after them: with 100 lines of history,
    // 103 is visible row 3. Deleting a history line leaves the cursor's row alone, and an index
    // past the end returns false with nothing changed.
    if (index < h) {
        grid_.delete_history_line(index);
    } else if (index - h < sy()) {
        const auto row = static_cast<std::uint32_t>(index - h);
        grid_.delete_visible_line(row);
        if (cy_ > row) --cy_;
    } else {
        return false;
    }
    pending_wrap_ = false;
    return true;
}

}  // namespace zenk::core

// Screen: one terminal as a program sees it: a grid of visible lines with
// scroll-back history, the cursor, scroll region, modes, tab stops, titles,
// the reported working directory, hyperlinks and the width settings.
//
// The input parser changes a screen only through its ScreenWriter operations;
// owners also resize it, manage its history and read it for drawing and
// capture. The title stack is bounded (kTitleStackLimit entries and
// kTitleStackBytes bytes, dropping the oldest entries).
//
// Copying a screen copies its whole history, so it is done only on request
// (copy(), clone_viewport()). Every change to a visible row raises the row's
// revision (see Grid), so readers can copy only the rows that changed since
// they last looked (visible_rows_since).
//
// External synchronization required: a pane's screen is reached under its
// transcript lock.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zenk/core/capture/capture.hpp"
#include "zenk/core/capture/capture_stream.hpp"
#include "zenk/core/capture/line_view.hpp"
#include "zenk/core/grid/grid.hpp"
#include "zenk/core/grid/hyperlinks.hpp"
#include "zenk/core/screen/screen_writer.hpp"
#include "zenk/core/utf8/utf8_config.hpp"

namespace zenk::core {

// What a viewport copy takes along besides the lines and the plain state.
struct ViewportCopyOptions {
    bool title_stack = false;
    // The hyperlinks the copied lines (and the current link) refer to.
    bool hyperlinks = false;
};

// A visible row that changed, as visible_rows_since copies it.
struct ChangedRow {
    std::uint32_t y = 0;
    std::uint64_t revision = 0;
    LineInfo info;
    // The stored cells; the columns after them up to the width are pristine
    // blanks.
    std::vector<GridCell> cells;
};

struct VisibleRowsUpdate {
    std::uint64_t revision = 0;  // the screen's revision now: ask for changes since this next time
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<ChangedRow> rows;  // top first
};

class Screen final : public ScreenWriter {
public:
    static constexpr std::size_t kTitleStackLimit = 10;
    static constexpr std::size_t kTitleStackBytes = 1 << 20;
    static constexpr std::uint32_t kInitialMode = mode::kCursorVisible | mode::kWrap;

    Screen(std::uint16_t columns, std::uint16_t rows, std::uint64_t history_limit, Grid::Clock clock = {});
    Screen(Screen&&) noexcept = default;
    Screen& operator=(Screen&&) noexcept = default;
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    // Everything, history and the hidden normal screen included.
    Screen copy() const;

    // --- Owner operations -------------------------------------------------

    // 0 counts as 1. Reflows on a width change; keeps the cursor row number.
    void resize(std::uint16_t columns, std::uint16_t rows);
    // A stop at every multiple of 8 (never column 0).
    void reset_tabs();
    void clear_line_range(std::uint32_t row, std::uint32_t x0, std::uint32_t x1, Colour bg);
    void set_utf8_config(Utf8Config config);
    // Writes one printable character at the cursor (wrapping, combining, wide
    // characters, DEC line drawing when line_drawing).
    void write_char(char32_t character, const Pen& pen, bool line_drawing);

    void set_history_limit(std::uint64_t limit);
    void clear_history_and_hyperlinks(bool also_links);
    std::uint64_t history_bytes() const;
    bool delete_visible_line(std::uint32_t row);
    bool delete_absolute_line(std::size_t index);
    std::optional<std::string_view> hyperlink_uri(std::uint32_t number) const;

    // --- Capture, views and selection ---------------------------------------

    std::string capture_transcript(const CaptureRange& range, RenderOptions options) const;
    // The normal screen kept while the alternate screen is shown; none otherwise.
    std::optional<std::string> capture_saved_transcript(const CaptureRange& range, RenderOptions options) const;
    // The same two for a printed capture (capture_grid_printed): whole up to
    // `most` bytes, else taken to be made as it is read.
    PrintedCapture capture_printed(const CaptureRange& range, RenderOptions options, std::size_t most) const;
    std::optional<PrintedCapture> capture_saved_printed(const CaptureRange& range, RenderOptions options,
                                                        std::size_t most) const;
    std::vector<std::string> capture_transcript_lines_independent(const CaptureRange& range,
                                                                  RenderOptions options) const;
    // History first (0 the oldest), then the visible lines; none past the end.
    std::optional<ScreenLineView> absolute_line_view(std::size_t index) const;
    // A screen of the same size without history showing the absolute lines from
    // first_line (lowered so the window stays on the lines that exist), for
    // copy mode. The title stack and hyperlinks come along only when asked.
    Screen clone_viewport(std::size_t first_line, std::uint32_t cursor_x, std::size_t cursor_line,
                          ViewportCopyOptions options = {}) const;

    // --- Damage ---------------------------------------------------------------

    // The newest revision of any visible row.
    std::uint64_t revision() const { return grid_.revision(); }
    // Copies of the visible rows whose revision is above `revision` (all rows
    // for 0).
    VisibleRowsUpdate visible_rows_since(std::uint64_t revision) const;
    // Raised whenever the title changes.
    std::uint64_t title_revision() const { return title_revision_; }
    void mark_selected_row_range(std::uint32_t row, std::uint32_t x0, std::uint32_t x1);
    // Applies a style string to every selected cell on top of its own style;
    // stops at the first cell where the style does not parse.
    void overlay_style_on_selected(std::string_view style_text);

    // --- Readers ----------------------------------------------------------

    const Grid& grid() const { return grid_; }
    Grid& grid() { return grid_; }
    const Hyperlinks& hyperlinks() const { return hyperlinks_; }
    // The normal screen's grid while the alternate screen is shown.
    const Grid* saved_grid() const { return saved_grid_ ? &saved_grid_->grid : nullptr; }
    bool alternate_active() const { return saved_grid_.has_value(); }

    const std::string& title() const { return title_; }
    const std::string& window_name() const { return window_name_; }
    const std::string& path() const { return path_; }
    const std::deque<std::string>& title_stack() const { return title_stack_; }
    const Utf8Config& utf8_config() const { return utf8_; }
    const std::vector<bool>& tab_stops() const { return tabs_; }

    std::uint32_t mode() const { return mode_; }
    std::uint32_t cursor_style() const { return cursor_style_; }
    bool pending_wrap() const { return pending_wrap_; }
    std::uint32_t scroll_region_top() const { return rupper_; }
    std::uint32_t scroll_region_bottom() const { return rlower_; }
    std::optional<std::uint32_t> saved_cursor_x() const { return saved_cx_; }
    std::optional<std::uint32_t> saved_cursor_y() const { return saved_cy_; }
    std::uint32_t alternate_entry_x() const { return alt_cx_; }
    std::uint32_t alternate_entry_y() const { return alt_cy_; }

    // While the clock is held (the owner holds it around one chunk of output),
    // lines changed get one reading of the clock rather than one each.
    void hold_clock() { grid_.hold_clock(); }
    void release_clock() { grid_.release_clock(); }

    std::uint64_t bell_count() const { return bell_count_; }
    // The bells rung since the last call; the count starts again at 0.
    std::uint64_t take_bell_count();

    // --- ScreenWriter -----------------------------------------------------

    void collect_add(char32_t ch, const Pen& pen) override { write_char(ch, pen, false); }
    void collect_add_with_charset(char32_t ch, const Pen& pen, bool line_drawing) override {
        write_char(ch, pen, line_drawing);
    }
    void collect_add_run(std::span<const char32_t> chars, const Pen& pen) override { add_chars(chars, pen); }
    void collect_add_ascii(std::string_view run, const Pen& pen, bool line_drawing) override {
        if (run.size() == 1 && put_ascii(static_cast<unsigned char>(run[0]), pen, line_drawing)) return;
        add_ascii_run(run, pen, line_drawing);
    }

    void cursor_up(std::uint32_t n) override;
    void cursor_down(std::uint32_t n) override;
    void cursor_left(std::uint32_t n) override;
    void cursor_right(std::uint32_t n) override;
    void cursor_move(std::uint32_t x, std::uint32_t y, bool origin_relative) override {
        pending_wrap_ = false;
        if (x < kKeepThreshold) cx_ = std::min(x, sx() - 1);
        if (y < kKeepThreshold) {
            if (origin_relative && (mode_ & mode::kOrigin))
                cy_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{rupper_} + y, rlower_));
            else
                cy_ = std::min(y, sy() - 1);
        }
    }

    // For a caller that places text again and again with one pen (the
    // parser's runs of cursor positions and text): cursor_move(x, y, true),
    // then collect_add_ascii(text, pen, line_drawing) for a text that is not
    // empty. `style` is the pen's style number from the previous call, or
    // kNoStyle; it is kept for the next call (nothing else may change the
    // screen between two calls).
    static constexpr std::uint32_t kNoStyle = 0xFFFFFFFFu;
    void place_ascii(std::uint32_t x, std::uint32_t y, std::string_view text, const Pen& pen, bool line_drawing,
                     std::uint32_t& style) {
        cursor_move(x, y, true);
        // As put_ascii, with no wrap pending and the column on the screen.
        const std::uint32_t cx = cx_;
        if (text.size() == 1 && !line_drawing && ascii_narrow_ && !(mode_ & mode::kInsert) && (cx > 0 || cy_ == 0)) {
            if (style == kNoStyle) style = grid_.style_number(pen);  // before any cell is read: it may renumber them
            GridLine& line = grid_.line_mut(cy_);
            if (cx >= line.cells.size() || line.cells[cx].is_narrow()) {
                line.at(cx) = StoredCell::character(static_cast<unsigned char>(text[0]), 1, style);
                line.time = now();
                const std::uint32_t width = sx();
                if (cx + 1 >= width) {
                    cx_ = width - 1;
                    pending_wrap_ = (mode_ & mode::kWrap) != 0;
                } else {
                    cx_ = cx + 1;
                }
                return;
            }
        }
        style = kNoStyle;  // what follows may renumber the styles
        add_ascii_run(text, pen, line_drawing);
    }

    void insert_line(std::uint32_t n, Colour bg) override;
    void delete_line(std::uint32_t n, Colour bg) override;
    void scroll_up(std::uint32_t n, Colour bg) override;
    void scroll_down(std::uint32_t n, Colour bg) override;
    void linefeed(bool wrapped, Colour bg) override;
    void reverse_index(Colour bg) override;
    void carriage_return() override;
    void backspace() override;

    void insert_character(std::uint32_t n, Colour bg) override;
    void delete_character(std::uint32_t n, Colour bg) override;
    void clear_character(std::uint32_t n, Colour bg) override;
    void clear_end_of_screen(Colour bg) override;
    void clear_start_of_screen(Colour bg) override;
    void clear_screen(Colour bg) override;
    void clear_history() override;
    void clear_end_of_line(Colour bg) override;
    void clear_start_of_line(Colour bg) override;
    void clear_line(Colour bg) override;

    void mode_set(std::uint32_t bits) override { mode_ |= bits; }
    void mode_clear(std::uint32_t bits) override;
    void set_scroll_region(std::uint32_t top, std::uint32_t bottom) override;
    void alternate_on(Colour bg, bool save_cursor) override;
    void alternate_off(Colour bg, bool restore_cursor) override;

    void tab() override;
    void cursor_backward_tab(std::uint32_t n) override;
    void set_tab_stop() override;
    void clear_tab_stop() override;
    void clear_all_tab_stops() override;

    void set_title(std::string_view text) override;
    void set_window_name(std::string_view text) override { window_name_ = text; }
    void set_path(std::string_view text) override { path_ = text; }

    void save_cursor() override;
    void restore_cursor() override;
    void alignment_test() override;
    void full_reset() override;
    void start_sync() override { mode_ |= mode::kSync; }
    void stop_sync() override { mode_ &= ~mode::kSync; }
    void set_cursor_style(std::uint32_t style) override { cursor_style_ = style; }

    void osc_palette(std::string_view, bool) override {}
    void osc_hyperlink(std::string_view text, bool bel) override;
    std::uint32_t current_hyperlink_id() const override { return hyperlink_id_; }
    void osc_notification(std::string_view, bool) override {}
    void osc_fg_colour(std::string_view, bool) override {}
    void osc_bg_colour(std::string_view, bool) override {}
    void osc_cursor_colour(std::string_view, bool) override {}
    void osc_clipboard(std::string_view, bool) override {}
    void osc_reset_palette(std::string_view, bool) override {}
    void osc_reset_fg() override {}
    void osc_reset_bg() override {}
    void osc_reset_cursor() override {}
    void osc_shell_integration(std::string_view, bool) override {}

    void bell() override;

    std::uint32_t screen_size_x() const override { return grid_.width(); }
    std::uint32_t screen_size_y() const override { return grid_.height(); }
    std::uint32_t cursor_x() const override { return cx_; }
    std::uint32_t cursor_y() const override { return cy_; }
    std::uint32_t current_mode() const override { return mode_; }

    void push_title() override;
    void pop_title() override;

private:
    struct SavedGrid {
        Grid grid;
        bool history_enabled;
    };
    struct CopyTag {};
    Screen(const Screen& other, CopyTag);

    // Coordinates of cursor_move at or above this mean "keep" (kKeep).
    static constexpr std::uint32_t kKeepThreshold = 0x80000000u;

    std::int64_t now() const { return grid_.now(); }
    std::uint32_t sx() const { return grid_.width(); }
    std::uint32_t sy() const { return grid_.height(); }
    // The cursor column limited to the screen.
    std::uint32_t x0() const { return std::min(cx_, sx() - 1); }
    // Pending wrap cleared, down one row (scrolling at the region's bottom), column 0.
    void next_line();
    void restore_saved_cursor();
    // False when the character certainly stands alone at its own width, so the
    // combining rules need not be asked (see the test that checks this against
    // them for every character).
    static bool may_join_previous(char32_t ch, std::uint32_t width);
    bool previous_ends_with_joiner() const;
    // One printable ASCII character, as programs that place the cursor before
    // each character write them: stored at once when it is narrow, lands on a
    // narrow cell, with no wrap pending and not at the start of a continued
    // row (nothing to combine, wrap or repair). False, with nothing done,
    // otherwise.
    bool put_ascii(unsigned char c, const Pen& pen, bool line_drawing) {
        const std::uint32_t x = cx_;
        const std::uint32_t width = sx();
        if (line_drawing || !ascii_narrow_ || (mode_ & mode::kInsert) || pending_wrap_ || x >= width ||
            (x == 0 && cy_ > 0))
            return false;
        const std::uint32_t style = grid_.style_number(pen);  // before any cell is read: it may renumber them
        GridLine& line = grid_.line_mut(cy_);  // written here or, when not narrow, by write_char
        if (!line.is_narrow_or_implied(x)) return false;
        line.at(x) = StoredCell::character(c, 1, style);
        line.time = now();
        if (x + 1 >= width) {
            cx_ = width - 1;
            pending_wrap_ = (mode_ & mode::kWrap) != 0;
        } else {
            cx_ = x + 1;
        }
        return true;
    }
    // collect_add_ascii for anything put_ascii does not take.
    void add_ascii_run(std::string_view run, const Pen& pen, bool line_drawing);
    // Characters outside ASCII, each as write_char.
    void add_chars(std::span<const char32_t> chars, const Pen& pen);
    // Stores a character of width w (its cell made by the caller) at column x
    // (x < sx) with its padding, blanking what is left of wide characters it
    // overwrites in part.
    static void store_char(GridLine& line, std::uint32_t x, StoredCell cell, std::uint32_t w, std::uint32_t sx);

public:
    // For tests: the same filter.
    static bool may_join_previous_for_test(char32_t ch, std::uint32_t width) { return may_join_previous(ch, width); }

private:
    void resize_grid(std::uint32_t width, std::uint32_t height);
    void resize_alternate_width(std::uint32_t width);
    // Moves the cells at and right of x by k columns, dropping those pushed
    // past the last column.
    void shift_right(GridLine& line, std::uint32_t x, std::uint32_t k);
    // Room for k columns at x (insert mode, inserting blanks).
    void insert_room(GridLine& line, std::uint32_t x, std::uint32_t k);
    // When column x is the right part of a wide character, the whole
    // character becomes blank, so nothing is left of it in part.
    void blank_split_character(GridLine& line, std::uint32_t x);

    Grid grid_;
    std::string title_;
    std::uint64_t title_revision_ = 0;
    std::string window_name_;
    std::string path_;
    std::deque<std::string> title_stack_;
    std::size_t title_stack_bytes_ = 0;
    std::vector<bool> tabs_;
    Hyperlinks hyperlinks_;
    Utf8Config utf8_;
    // Character widths already asked of the width settings: a table for the
    // Basic Multilingual Plane and a small direct-mapped cache above it. With
    // the default settings the table is one complete table shared by every
    // screen; with others it is the screen's own (allocated at the first
    // character outside ASCII, 0xFF = not asked yet). Emptied when the
    // settings change.
    struct WidthSlot {
        char32_t ch = 0xFFFFFFFF;
        std::uint8_t width = 0;
    };
    static constexpr std::size_t kWidthCacheSize = 256;
    std::uint8_t char_width(char32_t ch);
    std::vector<std::uint8_t> bmp_widths_;
    bool default_widths_ = true;                 // the settings are the defaults
    const std::uint8_t* shared_widths_ = nullptr;  // the defaults' table, once looked up
    std::array<WidthSlot, kWidthCacheSize> width_cache_{};
    bool ascii_narrow_ = true;   // every printable ASCII character is one cell wide
    bool joiner_cells_ = false;  // some cell's text has ended with a zero-width joiner
    std::optional<SavedGrid> saved_grid_;
    std::optional<std::uint32_t> saved_cx_;
    std::optional<std::uint32_t> saved_cy_;
    bool saved_wrap_ = false;
    std::uint32_t alt_cx_ = 0;
    std::uint32_t alt_cy_ = 0;
    std::uint64_t bell_count_ = 0;
    std::uint32_t cx_ = 0;
    std::uint32_t cy_ = 0;
    std::uint32_t rupper_ = 0;
    std::uint32_t rlower_ = 0;
    std::uint32_t mode_ = kInitialMode;
    std::uint32_t cursor_style_ = 0;
    std::uint32_t hyperlink_id_ = 0;
    bool pending_wrap_ = false;
};

}  // namespace zenk::core

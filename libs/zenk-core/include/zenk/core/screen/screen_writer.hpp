// ScreenWriter: the narrow set of operations through which the input parser
// changes a terminal screen.
//
// The parser never touches a screen any other way, so it can be driven against
// a recording writer in tests and against a popup's own screen. `Screen` is the
// implementation used for panes. Coordinates are 0-based; n is a count (the
// dispatcher never passes 0); bg is the erase colour. Not thread-safe: a writer
// belongs to one parser at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "zenk/core/grid/pen.hpp"
#include "zenk/core/style/colour.hpp"

namespace zenk::core {

class ScreenWriter {
public:
    // Passed to cursor_move for a coordinate that must stay as it is.
    static constexpr std::uint32_t kKeep = 0xFFFFFFFFu;

    virtual ~ScreenWriter() = default;

    // Characters.
    virtual void collect_add(char32_t ch, const Pen& pen) = 0;
    virtual void collect_add_with_charset(char32_t ch, const Pen& pen, bool line_drawing) = 0;
    // A run of printable ASCII bytes (0x20-0x7E), each as collect_add_with_charset.
    // A writer may override it with a faster equivalent.
    virtual void collect_add_ascii(std::string_view run, const Pen& pen, bool line_drawing) {
        for (char c : run) collect_add_with_charset(static_cast<unsigned char>(c), pen, line_drawing);
    }
    // Characters outside ASCII, in order, each as collect_add. A writer may
    // override it with a faster equivalent.
    virtual void collect_add_run(std::span<const char32_t> chars, const Pen& pen) {
        for (const char32_t ch : chars) collect_add(ch, pen);
    }
    // Called once after characters were added, before the next operation of
    // another kind.
    virtual void collect_end() {}

    // Cursor movement.
    virtual void cursor_up(std::uint32_t n) = 0;
    virtual void cursor_down(std::uint32_t n) = 0;
    virtual void cursor_left(std::uint32_t n) = 0;
    virtual void cursor_right(std::uint32_t n) = 0;
    virtual void cursor_move(std::uint32_t x, std::uint32_t y, bool origin_relative) = 0;

    // Lines and scrolling.
    virtual void insert_line(std::uint32_t n, Colour bg) = 0;
    virtual void delete_line(std::uint32_t n, Colour bg) = 0;
    virtual void scroll_up(std::uint32_t n, Colour bg) = 0;
    virtual void scroll_down(std::uint32_t n, Colour bg) = 0;
    virtual void linefeed(bool wrapped, Colour bg) = 0;
    virtual void reverse_index(Colour bg) = 0;
    virtual void carriage_return() = 0;
    virtual void backspace() = 0;

    // Characters and erasing.
    virtual void insert_character(std::uint32_t n, Colour bg) = 0;
    virtual void delete_character(std::uint32_t n, Colour bg) = 0;
    virtual void clear_character(std::uint32_t n, Colour bg) = 0;
    virtual void clear_end_of_screen(Colour bg) = 0;
    virtual void clear_start_of_screen(Colour bg) = 0;
    virtual void clear_screen(Colour bg) = 0;
    virtual void clear_history() = 0;
    virtual void clear_end_of_line(Colour bg) = 0;
    virtual void clear_start_of_line(Colour bg) = 0;
    virtual void clear_line(Colour bg) = 0;

    // Modes and regions.
    virtual void mode_set(std::uint32_t bits) = 0;
    virtual void mode_clear(std::uint32_t bits) = 0;
    virtual void set_scroll_region(std::uint32_t top, std::uint32_t bottom) = 0;
    virtual void alternate_on(Colour bg, bool save_cursor) = 0;
    virtual void alternate_off(Colour bg, bool restore_cursor) = 0;
    virtual void reset_attributes() {}

    // Tabs.
    virtual void tab() = 0;
    virtual void cursor_backward_tab(std::uint32_t n) = 0;
    virtual void set_tab_stop() = 0;
    virtual void clear_tab_stop() = 0;
    virtual void clear_all_tab_stops() = 0;

    // Titles and names.
    virtual void set_title(std::string_view text) = 0;
    virtual void set_window_name(std::string_view text) = 0;
    virtual void set_path(std::string_view text) = 0;

    // Cursor saving, resets, synchronized output, cursor style.
    virtual void save_cursor() = 0;
    virtual void restore_cursor() = 0;
    virtual void alignment_test() = 0;
    virtual void full_reset() = 0;
    virtual void start_sync() = 0;
    virtual void stop_sync() = 0;
    virtual void set_cursor_style(std::uint32_t style) = 0;

    // OSC operations; bel says whether the string ended with BEL.
    virtual void osc_palette(std::string_view text, bool bel) = 0;
    virtual void osc_hyperlink(std::string_view text, bool bel) = 0;
    virtual std::uint32_t current_hyperlink_id() const = 0;
    virtual void osc_notification(std::string_view text, bool bel) = 0;
    virtual void osc_fg_colour(std::string_view text, bool bel) = 0;
    virtual void osc_bg_colour(std::string_view text, bool bel) = 0;
    virtual void osc_cursor_colour(std::string_view text, bool bel) = 0;
    virtual void osc_clipboard(std::string_view text, bool bel) = 0;
    virtual void osc_reset_palette(std::string_view text, bool bel) = 0;
    virtual void osc_reset_fg() = 0;
    virtual void osc_reset_bg() = 0;
    virtual void osc_reset_cursor() = 0;
    virtual void osc_shell_integration(std::string_view text, bool bel) = 0;
    virtual void dcs_passthrough(std::string_view bytes) { (void)bytes; }

    virtual void bell() = 0;

    // Queries.
    virtual std::uint32_t screen_size_x() const = 0;
    virtual std::uint32_t screen_size_y() const = 0;
    virtual std::uint32_t cursor_x() const = 0;
    virtual std::uint32_t cursor_y() const = 0;
    virtual std::uint32_t current_mode() const = 0;

    // Title stack.
    virtual void push_title() = 0;
    virtual void pop_title() = 0;
    virtual void notify_pane_title_changed() {}
};

// Mode bits of current_mode().
namespace mode {
inline constexpr std::uint32_t kCursorVisible = 0x1;
inline constexpr std::uint32_t kInsert = 0x2;
inline constexpr std::uint32_t kCursorKeys = 0x4;
inline constexpr std::uint32_t kKeypad = 0x8;
inline constexpr std::uint32_t kWrap = 0x10;
inline constexpr std::uint32_t kMouseButton = 0x20;
inline constexpr std::uint32_t kMouseButtonMotion = 0x40;
inline constexpr std::uint32_t kCursorBlink = 0x80;
inline constexpr std::uint32_t kMouseUtf8 = 0x100;
inline constexpr std::uint32_t kMouseSgr = 0x200;
inline constexpr std::uint32_t kBracketPaste = 0x400;
inline constexpr std::uint32_t kFocusEvents = 0x800;
inline constexpr std::uint32_t kMouseAllMotion = 0x1000;
inline constexpr std::uint32_t kOrigin = 0x2000;
inline constexpr std::uint32_t kNewline = 0x4000;
inline constexpr std::uint32_t kExtendedKeys1 = 0x8000;
inline constexpr std::uint32_t kCursorEmphasis = 0x10000;
inline constexpr std::uint32_t kCursorBlinkSet = 0x20000;
inline constexpr std::uint32_t kExtendedKeys2 = 0x40000;
inline constexpr std::uint32_t kMode2031 = 0x80000;
inline constexpr std::uint32_t kSync = 0x100000;
inline constexpr std::uint32_t kMouseAny = kMouseButton | kMouseButtonMotion | kMouseAllMotion;
}  // namespace mode

}  // namespace zenk::core

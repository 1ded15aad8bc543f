// CopyModeData: the fields of a copy-mode state and its coordinates.
//
// A position is a CopyPosition: an absolute line (0 the oldest history line;
// with H history lines, line H + r is row r of the copy's screen) and a cell
// column. With R rows the copy has T = H + R lines; the view shows V rows
// (R clamped to 1..65535) from `top_line`, which never passes the bottom
// B = T - V. Every motion keeps the lines it moves to visible with the
// visibility rule (make_visible).
//
// Thread-safety: none; reached only through the engine that owns it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zenk/core/screen/screen.hpp"
#include "zenk/proto/identity.hpp"
#include "panes/copy_mode_state.hpp"

namespace zenk::server {

enum class CopySelectionState : std::uint8_t { None, Active, Stopped };

enum class CopyJumpKind : std::uint8_t { Forward, Backward, ToForward, ToBackward };

struct CopyJump {
    char32_t character = 0;
    CopyJumpKind kind = CopyJumpKind::Forward;
};

struct SearchMatch {
    std::string text;
    CopyPosition start;  // first character cell
    CopyPosition end;    // last character cell, on the same line
};

struct SearchCount {
    std::size_t matches = 0;
    // Counting stopped at the bound before the copy was searched through.
    bool partial = false;
};

struct CopyModeData {
    explicit CopyModeData(core::Screen copy) : screen(std::move(copy)) {}

    core::Screen screen;
    proto::PaneTarget source;
    std::uint64_t top_line = 0;
    std::uint64_t cursor_line = 0;
    std::uint32_t cursor_x = 0;
    CopySelectionState selection_state = CopySelectionState::None;
    CopySelectionMode selection_mode = CopySelectionMode::Character;
    CopyPosition selection_start;
    CopyPosition selection_end;
    // Begun with the mouse: the selection covers the cell under the pointer
    // too, as it is shown, whatever the keys.
    bool selection_by_mouse = false;
    bool rectangle = false;
    std::optional<CopyPosition> mark;
    std::string search_pattern;
    bool search_reverse = false;
    // The pattern is matched as text, not as a regular expression.
    bool search_literal = true;
    // The match the cursor was last moved to.
    std::optional<SearchMatch> current_match;
    // After the copy changed under a search: the place the current match
    // had among all the matches, where the next move goes on from.
    std::optional<std::size_t> kept_match_index;
    // How many matches there are, found only when first asked for.
    mutable std::optional<SearchCount> search_count;
    // Where an incremental search started, or moved on to with its next
    // match: the text typed so far is looked for from here, so that typing
    // more keeps the match it has while it still matches.
    std::optional<CopyPosition> incremental_origin;
    std::optional<CopyJump> last_jump;
    std::string word_separators;
    bool mode_keys_vi = false;
    bool view_mode = false;
    bool show_position = true;
    bool exit_on_scroll = false;

    // --- Coordinates ---------------------------------------------------------

    std::uint64_t history() const { return screen.grid().history_size(); }
    std::uint32_t rows() const { return screen.grid().height(); }
    std::uint32_t columns() const { return screen.grid().width(); }
    // T: lines 0 .. T - 1 exist.
    std::uint64_t line_count() const { return history() + rows(); }
    std::uint64_t last_line() const { return line_count() - 1; }
    // V
    std::uint64_t view_height() const;
    // B: the largest top_line.
    std::uint64_t bottom() const;
    // The widest column a position may have.
    std::uint32_t widest() const;

    CopyPosition cursor() const { return {cursor_line, cursor_x}; }
    void set_cursor(CopyPosition at) {
        cursor_line = at.line;
        cursor_x = at.x;
    }
    bool has_selection() const { return selection_state != CopySelectionState::None; }
    // The other end of the selection: the cursor while it follows it.
    CopyPosition selection_other_end() const {
        return selection_state == CopySelectionState::Active ? cursor() : selection_end;
    }
    // The visibility rule: moves the view as little as needed to show `line`,
    // never past the bottom.
    void make_visible(std::uint64_t line);
    // The view starting from `top` (at most the bottom), then the cursor line
    // made visible.
    void view_from(std::uint64_t top);
    // The pane's own cursor in the copy (history-bottom and entering).
    CopyPosition pane_cursor() const;
};

// Entering copy mode: the view at the bottom, the cursor at the pane's.
void place_at_pane_cursor(CopyModeData& d);
// A new copy of the pane: view at the bottom, no selection, the search's
// matches found again (the current match's index is kept).
void refresh_copy(CopyModeData& d, core::Screen screen);
// The copy follows a new pane size: no selection, the cursor kept on the
// copy, matches found again.
void resize_copy(CopyModeData& d, std::uint16_t cols, std::uint16_t rows);

// The earlier and the later of two positions (the first wins a tie).
struct OrderedEnds {
    CopyPosition first;
    CopyPosition last;
};
OrderedEnds order_ends(CopyPosition a, CopyPosition b);

}  // namespace zenk::server

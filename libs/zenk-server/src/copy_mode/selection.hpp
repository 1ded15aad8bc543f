// Copy-mode selections: the commands that start, stop, reshape and clear
// the selection, and the text a selection stands for.
//
// A selection runs from `selection_start` to the other end: the cursor
// while it is active, `selection_end` once stopped. Character and word
// selections take the text between the ends (emacs keys leave the last
// character out, vi keys take it); line selections whole lines; rectangles
// the same columns of every line.
//
// Thread-safety: none; they change the state they are given.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "copy_mode/copy_mode_data.hpp"
#include "copy_mode/copy_mode_command.hpp"

namespace zenk::server::copy_selection {

// With the mouse, first to the cell under it, and an active selection goes
// on from there; otherwise a new character selection at the cursor.
void begin_selection(CopyModeData& d, const std::optional<CopyModeMouseContext>& mouse);
void stop_selection(CopyModeData& d);
void clear_selection(CopyModeData& d);
// The line or the word at the cursor; from a mouse binding, at the cell
// under the mouse (a double or triple click's).
void select_line(CopyModeData& d, const std::optional<CopyModeMouseContext>& mouse);
void select_word(CopyModeData& d, const std::optional<CopyModeMouseContext>& mouse);
// "char"/"c", "word"/"w", "line"/"l"; false (and no change) for anything else.
bool set_selection_mode(CopyModeData& d, std::string_view word);
void other_end(CopyModeData& d);
void rectangle_on(CopyModeData& d);
void rectangle_off(CopyModeData& d);
void rectangle_toggle(CopyModeData& d);

// The selection's text, lines joined with newlines; empty without one.
std::string selection_text(const CopyModeData& d);

}  // namespace zenk::server::copy_selection

// Copy-mode motions: the commands that move the cursor or the view over the
// copy (cursor and view motions, the mark, word, paragraph and bracket
// motions, the scrollbar and the mouse). None fails; at an edge nothing
// moves.
//
// Thread-safety: none; they change the state they are given.
#pragma once

#include "copy_mode/copy_mode_data.hpp"
#include "copy_mode/copy_mode_command.hpp"

namespace zenk::server::copy_motion {

void cursor_up(CopyModeData& d);
void cursor_down(CopyModeData& d);
void cursor_left(CopyModeData& d);
void cursor_right(CopyModeData& d);
void start_of_line(CopyModeData& d);
void end_of_line(CopyModeData& d);
void back_to_indentation(CopyModeData& d);
void top_line(CopyModeData& d);
void middle_line(CopyModeData& d);
void bottom_line(CopyModeData& d);
void history_top(CopyModeData& d);
void history_bottom(CopyModeData& d);
void page_up(CopyModeData& d);
void page_down(CopyModeData& d);
void halfpage_up(CopyModeData& d);
void halfpage_down(CopyModeData& d);
void scroll_up(CopyModeData& d);
void scroll_down(CopyModeData& d);
void scroll_top(CopyModeData& d);
void scroll_middle(CopyModeData& d);
void scroll_bottom(CopyModeData& d);
void cursor_centre_horizontal(CopyModeData& d);
void set_mark(CopyModeData& d);
void jump_to_mark(CopyModeData& d);

// Words run over the whole copy, across line ends; the -space motions take
// every character but white space as a word character.
void next_word(CopyModeData& d);
void next_space(CopyModeData& d);
void next_word_end(CopyModeData& d);
void next_space_end(CopyModeData& d);
void previous_word(CopyModeData& d);
void previous_space(CopyModeData& d);

void next_paragraph(CopyModeData& d);
void previous_paragraph(CopyModeData& d);

// The scan for the partner bracket gives up after this many positions.
inline constexpr int kBracketScanLimit = 1500;
void next_matching_bracket(CopyModeData& d);
void previous_matching_bracket(CopyModeData& d);

// The view to where the mouse is on the scrollbar; the cursor moves with it.
void scroll_to_mouse(CopyModeData& d, const CopyModeMouseContext& mouse);
// The cursor to the cell under the mouse.
void move_cursor_to_mouse(CopyModeData& d, const CopyModeMouseContext& mouse);

}  // namespace zenk::server::copy_motion

/*
 * Keeps the selection as two ends, a mode, a state and a mouse flag inside the CopyModeData it is
 * given, and reads the text back out of the copy on request. The commands that make or reshape a
 * selection go through start_at, which sets all five at once, so a caller that wants the mouse
 * flag sets it afterwards. selection_text changes nothing: it puts the two ends in order and then
 * builds the text line by line.
 */
#include "copy_mode/selection.hpp"

#include <algorithm>

#include "copy_mode/copy_lines.hpp"
#include "copy_mode/motions.hpp"

namespace zenk::server::copy_selection {

namespace {

void start_at(CopyModeData& d, CopyPosition start, CopyPosition end, CopySelectionMode mode) {
    d.selection_start = start;
    d.selection_end = end;
    d.selection_mode = mode;
    d.selection_state = CopySelectionState::Active;
    d.selection_by_mouse = false;
}

// The piece of one line of a character or word selection, from column
// `from` to `to` (none: nothing of the line).
std::string piece(const CopyModeData& d, const CopyLine& line, std::uint32_t from, std::optional<std::uint32_t> to,
                  bool trim) {
    // `to` is inclusive, so equal columns still take one character; it falls below `from` when a
    // selection starts past the end of its first line.
    if (!to || *to < from) return {};
    return extract_line_range(d.columns(), line, from, *to, trim);
}

}  // namespace

void begin_selection(CopyModeData& d, const std::optional<CopyModeMouseContext>& mouse) {
    if (mouse) {
        copy_motion::move_cursor_to_mouse(d, *mouse);
        // The start stays put here: the other end of an active selection is the cursor, so moving
        // it was enough to extend the selection.
        if (d.selection_state == CopySelectionState::Active) return;
    }
    start_at(d, d.cursor(), d.cursor(), CopySelectionMode::Character);
    d.selection_by_mouse = mouse.has_value();
}

void stop_selection(CopyModeData& d) {
    if (!d.has_selection()) return;
    // Freezes the end, since the cursor may move on once the selection is stopped.
    d.selection_end = d.cursor();
    d.selection_state = CopySelectionState::Stopped;
}

void clear_selection(CopyModeData& d) { d.selection_state = CopySelectionState::None; }

void select_line(CopyModeData& d, const std::optional<CopyModeMouseContext>& mouse) {
    if (mouse) copy_motion::move_cursor_to_mouse(d, *mouse);
    const std::uint32_t end = copy_line(d.screen, d.cursor_line).line_end_x();
    start_at(d, {d.cursor_line, 0}, {d.cursor_line, end}, CopySelectionMode::Line);
}

void select_word(CopyModeData& d, const std::optional<CopyModeMouseContext>& mouse) {
    if (mouse) copy_motion::move_cursor_to_mouse(d, *mouse);
    const WordRange range = word_range(copy_line(d.screen, d.cursor_line), d.cursor_x, d.word_separators);
    start_at(d, {d.cursor_line, range.start}, {d.cursor_line, range.end}, CopySelectionMode::Word);
    // The selection is active, so its other end is read from the cursor; left inside the word, it
    // would cut the selection short.
    d.cursor_x = range.end;
    d.make_visible(d.cursor_line);
}

bool set_selection_mode(CopyModeData& d, std::string_view word) {
    CopySelectionMode mode;
    if (word == "char" || word == "c") {
        mode = CopySelectionMode::Character;
    } else if (word == "word" || word == "w") {
        mode = CopySelectionMode::Word;
    } else if (word == "line" || word == "l") {
        mode = CopySelectionMode::Line;
    } else {
        return false;
    }
    // Without a selection the stored start is a leftover, so the cursor replaces it; with one, the
    // start is kept and only the mode and the other end change.
    if (!d.has_selection()) d.selection_start = d.cursor();
    start_at(d, d.selection_start, d.cursor(), mode);
    return true;
}

void other_end(CopyModeData& d) {
    if (!d.has_selection() || d.view_mode) return;
    const CopyPosition cursor = d.cursor();
    d.set_cursor(d.selection_start);
    d.selection_start = cursor;
    d.selection_end = d.cursor();
    d.selection_state = CopySelectionState::Active;
    d.make_visible(d.cursor_line);
}

void rectangle_on(CopyModeData& d) { d.rectangle = true; }
void rectangle_off(CopyModeData& d) { d.rectangle = false; }
void rectangle_toggle(CopyModeData& d) { d.rectangle = !d.rectangle; }

std::string selection_text(const CopyModeData& d) {
    if (!d.has_selection()) return {};
    const auto [first, last] = order_ends(d.selection_start, d.selection_other_end());
    const CopySelectionMode mode = d.selection_mode;
    const bool whole_lines = mode == CopySelectionMode::Line;
    const bool rectangle = d.rectangle && !whole_lines;
    const bool take_last = mode == CopySelectionMode::Word || d.mode_keys_vi || d.selection_by_mouse;
    // Without the last character, a selection whose ends meet covers nothing; a rectangle still
    // takes its one column.
    if (!whole_lines && !rectangle && !take_last && first == last) return {};
    const bool trim = first.line != last.line;
    std::string out;
    CopyLine line;
    // A line the terminal wrapped goes on in the next one: the program wrote
    // no line break there, so none is copied (a rectangle keeps its rows).
    bool continues = false;
    for (std::uint64_t index = first.line; index <= last.line; ++index) {
        if (index != first.line && !continues) out += '\n';
        read_copy_line(d.screen, index, line);
        continues = line.wrapped && !rectangle;
        if (whole_lines) {
            out += full_line_text(d.columns(), line);
        } else if (rectangle) {
            out += extract_line_range(d.columns(), line, std::min(first.x, last.x), std::max(first.x, last.x), false);
        } else {
            const std::uint32_t from = index == first.line ? first.x : 0;
            std::optional<std::uint32_t> to = line.line_end_x();
            if (index == last.line) {
                // Emacs keys stop before the character at the last end (a
                // selection made with the mouse takes what it covers).
                to = take_last ? std::optional(last.x)
                               : line.previous_character(line.owner(last.x).value_or(last.x));
            }
            // With no character before the last end, `to` is empty and the line adds nothing,
            // though a newline already written for it stays.
            out += piece(d, line, from, to, trim);
        }
    }
    return out;
}

}  // namespace zenk::server::copy_selection

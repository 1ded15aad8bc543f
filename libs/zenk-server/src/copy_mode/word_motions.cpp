// Word, paragraph and bracket motions. They walk the copy's character
// positions from the cursor (PositionWalk) rather than listing every
// position of the copy first, so they cost what they pass over.

#include <algorithm>

#include "copy_mode/copy_lines.hpp"
#include "copy_mode/motions.hpp"
#include "copy_mode/position_walk.hpp"
#include "zenk/text/whitespace.hpp"

namespace zenk::server::copy_motion {

namespace {

bool is_word(const PositionWalk& walk, const CopyModeData& d, bool spaces_only) {
    return position_word_class(walk.line(), walk.position().x, d.word_separators, spaces_only) == WordClass::Word;
}

void move_to(CopyModeData& d, CopyPosition at) {
    d.set_cursor(at);
    d.make_visible(at.line);
}

// The first word position after the cursor that follows a non-word one.
void word_start_after(CopyModeData& d, bool spaces_only) {
    PositionWalk walk(d.screen, d.cursor());
    if (!walk.on_position()) return;
    bool previous_is_word = is_word(walk, d, spaces_only);
    while (walk.forward()) {
        const bool word = is_word(walk, d, spaces_only);
        if (word && !previous_is_word) return move_to(d, walk.position());
        previous_is_word = word;
    }
}

// The far end of the next run of word positions from the cursor: its last
// position going forward, its first going backward.
void word_run_end(CopyModeData& d, bool spaces_only, bool forward) {
    PositionWalk walk(d.screen, d.cursor());
    if (!walk.on_position()) return;
    const auto step = [&] { return forward ? walk.forward() : walk.backward(); };
    do {
        if (!step()) return;
    } while (!is_word(walk, d, spaces_only));
    CopyPosition far = walk.position();
    while (step() && is_word(walk, d, spaces_only)) far = walk.position();
    move_to(d, far);
}

bool blank_line(const CopyModeData& d, std::uint64_t index) {
    return zenk::text::trim(full_line_text(d.columns(), copy_line(d.screen, index))).empty();
}

struct BracketPair {
    char32_t open;
    char32_t close;
};

std::optional<BracketPair> bracket_pair(char32_t c) {
    for (const BracketPair pair : {BracketPair{U'(', U')'}, BracketPair{U'[', U']'}, BracketPair{U'{', U'}'}}) {
        if (c == pair.open || c == pair.close) return pair;
    }
    return std::nullopt;
}

// From the bracket under the cursor, `towards_partner` scans forward from an
// opening bracket and backward from a closing one; otherwise the other way.
void matching_bracket(CopyModeData& d, bool towards_partner) {
    const CopyLine line = copy_line(d.screen, d.cursor_line);
    const auto owner = line.owner(d.cursor_x);
    const auto c = owner ? line.first_character(*owner) : std::nullopt;
    const auto pair = c ? bracket_pair(*c) : std::nullopt;
    if (!pair) return;
    const bool forward = (*c == pair->open) == towards_partner;
    const char32_t deeper = forward ? pair->open : pair->close;
    const char32_t partner = forward ? pair->close : pair->open;
    PositionWalk walk(d.screen, {d.cursor_line, *owner});
    int depth = 1;
    for (int visited = 0; visited < kBracketScanLimit; ++visited) {
        if (!(forward ? walk.forward() : walk.backward())) return;
        const auto here = walk.character();
        if (!here) return;
        if (*here == deeper) {
            ++depth;
        } else if (*here == partner && --depth == 0) {
            return move_to(d, walk.position());
        }
    }
}

}  // namespace

void next_word(CopyModeData& d) { word_start_after(d, false); }
void next_space(CopyModeData& d) { word_start_after(d, true); }
void next_word_end(CopyModeData& d) { word_run_end(d, false, true); }
void next_space_end(CopyModeData& d) { word_run_end(d, true, true); }
void previous_word(CopyModeData& d) { word_run_end(d, false, false); }
void previous_space(CopyModeData& d) { word_run_end(d, true, false); }

void next_paragraph(CopyModeData& d) {
    bool blank = blank_line(d, d.cursor_line);
    for (std::uint64_t j = d.cursor_line; j + 1 < d.line_count(); ++j) {
        const bool next_blank = blank_line(d, j + 1);
        if (blank && !next_blank) return move_to(d, {j + 1, 0});
        blank = next_blank;
    }
}

void previous_paragraph(CopyModeData& d) {
    if (d.cursor_line == 0) return;
    bool blank = blank_line(d, d.cursor_line);
    for (std::uint64_t b = d.cursor_line; b > 0; --b) {
        const bool before_blank = blank_line(d, b - 1);
        if (blank && !before_blank) return move_to(d, {b - 1, 0});
        blank = before_blank;
    }
}

void next_matching_bracket(CopyModeData& d) { matching_bracket(d, true); }
void previous_matching_bracket(CopyModeData& d) { matching_bracket(d, false); }

}  // namespace zenk::server::copy_motion

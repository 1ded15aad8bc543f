/*
 * Moves the cursor to a character on its current line. A new jump is stored before it is tried, so
 * one that finds nothing can still be repeated later. Repeats run the stored jump through the same
 * routine, and a reversed repeat flips only a temporary copy, so two in a row both go the same
 * way.
 */
#include "copy_mode/jumps.hpp"

#include "copy_mode/copy_lines.hpp"

namespace zenk::server::copy_jump {

namespace {

// The next (or previous) character position from `x` holding `c`.
std::optional<std::uint32_t> find_character(const CopyLine& line, std::uint32_t x, char32_t c, bool forward) {
    for (auto at = forward ? line.next_character(x) : line.previous_character(x); at;
         at = forward ? line.next_character(*at) : line.previous_character(*at)) {
        if (line.first_character(*at) == c) return at;
    }
    return std::nullopt;
}

void execute_jump(CopyModeData& d, CopyJump jump) {
    const CopyLine line = copy_line(d.screen, d.cursor_line);
    const std::uint32_t from = line.owning_or_zero(d.cursor_x);
    const bool forward = jump.kind == CopyJumpKind::Forward || jump.kind == CopyJumpKind::ToForward;
    auto found = find_character(line, from, jump.character, forward);
    // Without a hit, neither the cursor nor the view changes.
    if (!found) return;
    // The "to" kinds stop one character short on the side the jump came from: from column 0 of
    // "abcd", ToForward to `d` finds column 3 and lands on 2.
    if (jump.kind == CopyJumpKind::ToForward) found = line.previous_character(*found).value_or(*found);
    if (jump.kind == CopyJumpKind::ToBackward) found = line.next_character(*found).value_or(*found);
    d.cursor_x = *found;
    d.make_visible(d.cursor_line);
}

CopyJumpKind reversed(CopyJumpKind kind) {
    switch (kind) {
        case CopyJumpKind::Forward: return CopyJumpKind::Backward;
        case CopyJumpKind::Backward: return CopyJumpKind::Forward;
        case CopyJumpKind::ToForward: return CopyJumpKind::ToBackward;
        case CopyJumpKind::ToBackward: return CopyJumpKind::ToForward;
    }
    return kind;
}

}  // namespace

void jump(CopyModeData& d, CopyJumpKind kind, char32_t character) {
    d.last_jump = CopyJump{character, kind};
    execute_jump(d, *d.last_jump);
}

void jump_again(CopyModeData& d) {
    if (d.last_jump) execute_jump(d, *d.last_jump);
}

void jump_reverse(CopyModeData& d) {
    if (d.last_jump) execute_jump(d, CopyJump{d.last_jump->character, reversed(d.last_jump->kind)});
}

}  // namespace zenk::server::copy_jump

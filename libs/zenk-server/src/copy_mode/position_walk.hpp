// PositionWalk: the character positions of a whole copy in reading order
// (line by line, left to right), walked from one position in either
// direction a line at a time, so that word and bracket motions cost what
// they pass over rather than the size of the history.
//
// Thread-safety: none; reads the screen it was given, which must outlive it.
#pragma once

#include <cstdint>
#include <optional>

#include "copy_mode/copy_lines.hpp"
#include "panes/copy_mode_state.hpp"

namespace zenk::server {

class PositionWalk {
public:
    // Starts at `at`, which counts only when it is a character position of
    // an existing line (see on_position).
    PositionWalk(const core::Screen& screen, CopyPosition at);

    bool on_position() const { return on_position_; }
    CopyPosition position() const { return {line_index_, x_}; }
    // The next or previous position; false (and no move) at either end.
    bool forward();
    bool backward();
    // The first character of the position's cell; none without text.
    std::optional<char32_t> character() const { return line_.first_character(x_); }
    const CopyLine& line() const { return line_; }

private:
    void load(std::uint64_t index);

    const core::Screen& screen_;
    std::uint64_t line_count_;
    CopyLine line_;
    CopyLine spare_;  // the next line read, swapped in when it has positions
    std::uint64_t line_index_ = 0;
    std::uint32_t x_ = 0;
    bool on_position_ = false;
};

}  // namespace zenk::server

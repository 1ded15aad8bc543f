/*
 * Steps through a copy's character positions while holding one current line and one spare. When a
 * step runs off the current line, further lines are read into the spare, which is swapped in only
 * once it has a position. Lines without positions are thus skipped, and a failed step leaves the
 * place intact.
 */
#include "copy_mode/position_walk.hpp"

#include <utility>

namespace zenk::server {

PositionWalk::PositionWalk(const core::Screen& screen, CopyPosition at)
    : screen_(screen), line_count_(screen.grid().line_count()), line_index_(at.line), x_(at.x) {
    if (at.line >= line_count_) return;
    load(at.line);
    on_position_ = line_.is_character(at.x);
}

void PositionWalk::load(std::uint64_t index) {
    read_copy_line(screen_, index, line_);
    line_index_ = index;
}

bool PositionWalk::forward() {
    if (auto next = line_.next_character(x_)) {
        x_ = *next;
        return true;
    }
    for (std::uint64_t index = line_index_ + 1; index < line_count_; ++index) {
        read_copy_line(screen_, index, spare_);
        // next_character looks strictly after its argument, so column 0 needs its own test.
        const auto first = spare_.is_character(0) ? std::optional<std::uint32_t>(0) : spare_.next_character(0);
        if (first) {
            std::swap(line_, spare_);
            line_index_ = index;
            x_ = *first;
            return true;
        }
    }
    return false;
}

bool PositionWalk::backward() {
    if (auto previous = line_.previous_character(x_)) {
        x_ = *previous;
        return true;
    }
    for (std::uint64_t index = line_index_; index-- > 0;) {
        read_copy_line(screen_, index, spare_);
        if (auto last = spare_.previous_character(static_cast<std::uint32_t>(spare_.cells.size()))) {
            std::swap(line_, spare_);
            line_index_ = index;
            x_ = *last;
            return true;
        }
    }
    return false;
}

}  // namespace zenk::server

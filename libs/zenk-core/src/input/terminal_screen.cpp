/*
 * Runs a chunk of bytes through the parser into the screen and reports what changed, by comparing
 * the screen's counters from before and after.
 */
#include "zenk/core/input/terminal_screen.hpp"

namespace zenk::core {

FeedSummary TerminalScreen::feed(std::string_view bytes) {
    const std::uint64_t revision = screen_.revision();
    const std::uint64_t title = screen_.title_revision();
    const std::uint64_t bells = screen_.bell_count();
    screen_.hold_clock();
    parser_.parse(bytes, screen_);
    screen_.release_clock();

    FeedSummary summary;
    summary.revision = screen_.revision();
    if (summary.revision != revision) {
        // A row stamped later than the revision noted before parsing was changed by this chunk.
        for (std::uint32_t y = 0; y < screen_.screen_size_y(); ++y)
            if (screen_.grid().row_revision(y) > revision) summary.rows.push_back(y);
    }
    summary.title_changed = screen_.title_revision() != title;
    summary.bells = screen_.bell_count() - bells;
    return summary;
}

}  // namespace zenk::core

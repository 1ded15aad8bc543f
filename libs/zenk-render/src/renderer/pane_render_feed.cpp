// A followed pane drawn once for all its followers.
#include "zenk/render/renderer/pane_render_feed.hpp"

#include <algorithm>

#include "renderer/cursor_position.hpp"
#include "zenk/core/screen/screen.hpp"

namespace zenk::render {

namespace {

// Steps are kept up to what drawing this many times every cell of the pane
// costs, plus a little: past that the whole pane is the cheaper catch-up.
constexpr std::size_t kKeptBytesPerCell = 4;
constexpr std::size_t kKeptBytesAtLeast = 4096;

}  // namespace

PaneRenderFeed::PaneRenderFeed(PaneDrawSettings settings, const core::Screen& screen) : settings_(std::move(settings)) {
    const PanePlacement& placement = settings_.placement;
    snapshot_.x = placement.x;
    snapshot_.top = placement.top;
    snapshot_.visible_rows = placement.rows;
    snapshot_.width = placement.width;
    update_.read(screen, std::nullopt, &settings_);
    // What this first drawing writes is never sent: a follower joins with
    // a terminal that shows it already.
    broken_ = !snapshot_.apply(settings_, update_, ClientCursor::Unknown);
    revision_ = screen.revision();
    title_revision_ = screen.title_revision();
    screen_width_ = screen.grid().width();
    screen_height_ = screen.grid().height();
    alternate_ = screen.alternate_active();
}

bool PaneRenderFeed::advance(const core::Screen& screen) {
    if (broken_) return false;
    title_revision_ = screen.title_revision();
    const core::Grid& grid = screen.grid();
    const bool whole = grid.width() != screen_width_ || grid.height() != screen_height_ ||
                       screen.alternate_active() != alternate_ || screen.revision() < revision_;
    // Every follower asks after the same output: the first one draws it.
    if (!whole && screen.revision() == revision_ && screen.cursor_x() == update_.cursor_x &&
        screen.cursor_y() == update_.cursor_y && screen.cursor_style() == update_.cursor_style &&
        screen.mode() == update_.modes) {
        return true;
    }
    update_.read(screen, whole ? std::nullopt : std::optional<std::uint64_t>(revision_), &settings_);
    const std::uint32_t from_row = snapshot_.cursor_row;
    const std::uint32_t from_column = snapshot_.cursor_column;
    auto delta = snapshot_.apply(settings_, update_, ClientCursor::AtSnapshot);
    if (!delta) {
        broken_ = true;
        steps_.clear();
        kept_bytes_ = 0;
        return false;
    }
    revision_ = screen.revision();
    screen_width_ = grid.width();
    screen_height_ = grid.height();
    alternate_ = screen.alternate_active();
    if (delta->bytes.empty()) return true;
    kept_bytes_ += delta->bytes.size();
    steps_.push_back(Step{std::move(delta->bytes), delta->rows_drawn, from_row, from_column});
    ++version_;
    trim();
    return true;
}

std::shared_ptr<PaneFeedPosition> PaneRenderFeed::follow() {
    auto position = std::make_shared<PaneFeedPosition>(current());
    followers_.push_back(position);
    trim();
    return position;
}

PaneCatchUp PaneRenderFeed::catch_up(PaneFeedPosition& position, ClientCursor client, const core::Hyperlinks* links) {
    PaneCatchUp out;
    PaneDelta& delta = out.delta;
    if (position.version >= first_from_ && position.version <= version_) {
        const std::size_t first = position.version - first_from_;
        if (client != ClientCursor::AtSnapshot) {
            // The steps count on the cursor where the version they start
            // from left it, and on the default style.
            const bool behind = first < steps_.size();
            delta.bytes = "\x1b[0m";
            append_cursor_position(delta.bytes, behind ? steps_[first].from_row : snapshot_.cursor_row,
                                   behind ? steps_[first].from_column : snapshot_.cursor_column);
        }
        for (std::size_t i = first; i < steps_.size(); ++i) {
            delta.bytes += steps_[i].bytes;
            delta.rows_drawn += steps_[i].rows_drawn;
        }
    } else {
        delta.bytes = snapshot_.repaint(links);
        delta.rows_drawn = snapshot_.visible_rows;
    }
    delta.after = ClientCursor::AtSnapshot;
    delta.cursor_style_changed = position.cursor_style != snapshot_.cursor_style;
    delta.cursor_style = snapshot_.cursor_style;
    out.title_changed = position.title_revision != title_revision_;
    // Steps can go only once no follower stands where the oldest one needed
    // stood (the budget was kept when the steps were drawn): the followers
    // are looked at again when the last of those moves on, not once for
    // each of them after every drawing.
    if (position.version == needed_ && at_needed_ > 0) --at_needed_;
    position = current();
    if (at_needed_ == 0) trim();
    return out;
}

void PaneRenderFeed::trim() {
    std::uint64_t needed = version_;
    std::size_t at_needed = 0;
    std::erase_if(followers_, [&](const std::weak_ptr<PaneFeedPosition>& follower) {
        const std::shared_ptr<PaneFeedPosition> position = follower.lock();
        if (!position) return true;
        if (position->version < needed) {
            needed = position->version;
            at_needed = 0;
        }
        if (position->version == needed) ++at_needed;
        return false;
    });
    needed_ = needed;
    at_needed_ = at_needed;
    const std::size_t budget =
        kKeptBytesPerCell * std::size_t{snapshot_.visible_rows} * snapshot_.width + kKeptBytesAtLeast;
    while (!steps_.empty() && (first_from_ < needed || kept_bytes_ > budget)) {
        kept_bytes_ -= steps_.front().bytes.size();
        steps_.pop_front();
        ++first_from_;
    }
}

}  // namespace zenk::render

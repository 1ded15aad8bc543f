// PaneRenderFeed: a followed pane drawn once for every client that shows it
// at the same place. The feed keeps the pane as last drawn (one
// PaneRenderSnapshot) and each drawing since as a step: the bytes that take
// a terminal from the version before to the next. A client following the
// feed holds only where it stands (PaneFeedPosition); its next delta is the
// steps it has not been sent, joined, so the rows that changed are read and
// drawn once however many clients show them.
//
// Steps are kept while a follower still needs them, and only as long as
// they cost less than drawing the pane whole: a follower left further
// behind (its socket full while the pane printed) is sent the whole pane.
//
// Plain value; the caller serialises every call with the lock that guards
// the screen it reads (the pane's transcript lock). Positions may be
// dropped anywhere: the feed only forgets them.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "zenk/render/renderer/pane_delta.hpp"

namespace zenk::core {
class Hyperlinks;
class Screen;
}  // namespace zenk::core

namespace zenk::render {

// Where one follower of a feed stands: the version its terminal shows, and
// the cursor style and title revision it was last told of.
struct PaneFeedPosition {
    std::uint64_t version = 0;
    std::uint32_t cursor_style = 0;
    std::uint64_t title_revision = 0;
};

// What one follower is sent to catch up.
struct PaneCatchUp {
    PaneDelta delta;
    // The pane's title changed since the follower was last told.
    bool title_changed = false;
};

class PaneRenderFeed {
public:
    // The pane at `settings`, drawn from the whole of `screen`.
    PaneRenderFeed(PaneDrawSettings settings, const core::Screen& screen);

    const PaneDrawSettings& settings() const { return settings_; }
    const PaneRenderSnapshot& snapshot() const { return snapshot_; }
    // The feed can no longer follow its pane by deltas: its followers are
    // drawn again whole, and a new feed takes its place.
    bool broken() const { return broken_; }

    // Draws what changed on `screen` since it was last read as one step;
    // false once the feed is broken.
    bool advance(const core::Screen& screen);

    // Where a follower that shows the feed's drawing now stands.
    PaneFeedPosition current() const { return {version_, snapshot_.cursor_style, title_revision_}; }
    // A new follower whose terminal shows the current version.
    std::shared_ptr<PaneFeedPosition> follow();

    // The bytes that take the follower at `position` to the current
    // version, for a terminal whose cursor stands as `client` says; the
    // position moves on. `links` are the screen's hyperlinks (for the whole
    // pane, when the steps it needs are gone).
    PaneCatchUp catch_up(PaneFeedPosition& position, ClientCursor client, const core::Hyperlinks* links);

    // What the kept steps cost together (for tests and benchmarks).
    std::size_t kept_bytes() const { return kept_bytes_; }

private:
    struct Step {
        std::string bytes;
        std::uint32_t rows_drawn = 0;
        // The cursor of the version the step starts from.
        std::uint32_t from_row = 0;
        std::uint32_t from_column = 0;
    };

    // Drops the steps every follower has, and the oldest past the budget.
    void trim();

    PaneDrawSettings settings_;
    PaneRenderSnapshot snapshot_;
    PaneScreenUpdate update_;
    // The screen as last read.
    std::uint64_t revision_ = 0;
    std::uint64_t title_revision_ = 0;
    std::uint32_t screen_width_ = 0;
    std::uint32_t screen_height_ = 0;
    bool alternate_ = false;
    bool broken_ = false;

    std::uint64_t version_ = 0;
    // steps_[i] takes version first_from_ + i to the next one.
    std::deque<Step> steps_;
    std::uint64_t first_from_ = 0;
    std::size_t kept_bytes_ = 0;
    std::vector<std::weak_ptr<PaneFeedPosition>> followers_;
    // The oldest version a follower stood at when they were last looked at,
    // and how many of them stood there and have not moved on since.
    std::uint64_t needed_ = 0;
    std::size_t at_needed_ = 0;
};

}  // namespace zenk::render

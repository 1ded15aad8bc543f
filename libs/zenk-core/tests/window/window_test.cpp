/*
 * Exercises a window as a list of panes tied to a layout tree. Inserting, moving, extracting and
 * resizing change both, and the tests read the outcome back as pane order, rectangles and the
 * active and last pane indexes. Operations that can be refused are compared with a copy taken
 * beforehand, because a refusal must leave the window as it was. A pane has an id, an index and a
 * position in the list, and much of what is checked is how these three move relative to each
 * other.
 */
#include <gtest/gtest.h>

#include "zenk/core/window/window.hpp"

namespace zenk::core {
namespace {

using proto::LayoutName;
using proto::PaneId;
using proto::WindowId;

// Sets only identity; the rectangle comes from the window once the pane is inserted.
Pane new_pane(std::uint32_t id, std::uint32_t index) {
    Pane p;
    p.id = PaneId{id};
    p.index = index;
    return p;
}

// A window of `n` side-by-side panes with ids 10, 11, ... at indexes 0, 1, ...
Window window_of(std::size_t n, std::uint16_t w = 80, std::uint16_t h = 24) {
    // Ids start at 10 so that a mix-up of id and index shows up in a test.
    Window win = Window::new_with_initial_pane(w, h, PaneId{10}, WindowId{7});
    for (std::uint32_t i = 1; i < n; ++i) {
        // Position i equals the current pane count, so each pane is appended by splitting the last
        // one. The panes therefore get narrower to the right instead of sharing the width evenly.
        auto ok = win.insert_pane_at_position(i, new_pane(10 + i, i), Orientation::LeftRight, false);
        // A gtest ASSERT needs a function returning void, so this helper reports a failure by
        // throwing.
        if (!ok) throw std::runtime_error(ok.error().message());
    }
    return win;
}

// Lists ids in window order, which makes a reordering visible without looking at indexes.
std::vector<std::uint32_t> ids_of(const Window& w) {
    std::vector<std::uint32_t> out;
    for (const auto& p : w.panes) out.push_back(p.id.value);
    return out;
}

// Written as width x height @ x,y, so a failed comparison prints the whole rectangle.
std::string rect(const Pane& p) {
    return std::to_string(p.width) + "x" + std::to_string(p.height) + "@" + std::to_string(p.x) +
           "," + std::to_string(p.y);
}

TEST(WindowPanes, NewWindowHasOneFullPane) {
    Window w = Window::new_with_initial_pane(80, 24, PaneId{3}, WindowId{5});
    ASSERT_EQ(w.panes.size(), 1u);
    EXPECT_EQ(rect(w.panes[0]), "80x24@0,0");
    EXPECT_EQ(w.next_pane_index, 1u);
    // The number at the end of the dump is the pane's id, 3, not its index, 0.
    EXPECT_EQ(w.layout_dump(), "b260,80x24,0,0,3");
    EXPECT_TRUE(w.automatic_name);
    EXPECT_EQ(w.layout_name, LayoutName::MainVertical);
}

TEST(WindowPanes, SelectingActivePaneChangesNothing) {
    Window w = window_of(3);
    ASSERT_TRUE(w.select_pane(2));
    // The copy is taken when pane 2 is already active. Selecting it again succeeds but must not
    // touch the last pane or the activity stamps.
    const Window before = w;
    EXPECT_TRUE(w.select_pane(2));
    EXPECT_EQ(w, before);
    EXPECT_FALSE(w.select_pane(9));
    ASSERT_TRUE(w.select_pane(1));
    // A real change records the pane that was left and gives the new one a later stamp.
    EXPECT_EQ(w.last_pane, 2u);
    EXPECT_GT(w.pane(1)->activity_stamp, w.pane(2)->activity_stamp);
}

TEST(WindowPanes, ExtractActivePaneFallsBackToLastPane) {
    Window w = window_of(3);
    w.select_pane(0);
    w.select_pane(2);  // active 2, last 0
    auto removed = w.extract_pane(2);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->id, PaneId{12});
    EXPECT_EQ(w.active()->id, PaneId{10});
    // The last pane has just become the active one, so no last pane remains.
    EXPECT_FALSE(w.last_pane);
    // The next index is one above the highest in use, so it drops from 3 to 2 here.
    EXPECT_EQ(w.next_pane_index, 2u);
}

TEST(WindowPanes, ExtractOtherPaneKeepsActiveAndLast) {
    Window w = window_of(4);
    w.select_pane(1);
    w.select_pane(3);  // active 3 (id 13), last 1 (id 11)
    ASSERT_TRUE(w.extract_pane(0));
    // Compared by id, since the remaining panes move down one position when the first one leaves.
    EXPECT_EQ(w.active()->id, PaneId{13});
    ASSERT_TRUE(w.last_pane);
    EXPECT_EQ(w.pane(*w.last_pane)->id, PaneId{11});
    EXPECT_EQ(ids_of(w), (std::vector<std::uint32_t>{11, 12, 13}));
    EXPECT_FALSE(w.extract_pane(9));
}

// With one pane left the layout starts afresh: a full-size tree, the default layout name and no
// remembered main pane width.
TEST(WindowPanes, ExtractDownToOnePaneResetsWindow) {
    Window w = window_of(2);
    w.layout_name = LayoutName::Tiled;
    w.main_pane_width = 30;
    ASSERT_TRUE(w.extract_pane(0));
    ASSERT_EQ(w.panes.size(), 1u);
    EXPECT_EQ(w.panes[0].index, 0u);
    EXPECT_EQ(rect(w.panes[0]), "80x24@0,0");
    EXPECT_EQ(w.layout, LayoutTree::single(80, 24));
    EXPECT_EQ(w.layout_name, LayoutName::MainVertical);
    EXPECT_FALSE(w.main_pane_width);
}

TEST(WindowPanes, InsertRefusesDuplicatesAndChangesNothing) {
    Window w = window_of(2);
    const Window before = w;
    auto r = w.insert_pane_full_size(new_pane(11, 5), Orientation::LeftRight, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "server error: pane id 11 already exists in window @7");
    r = w.insert_pane_at_position(0, new_pane(50, 1), Orientation::LeftRight, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "server error: pane index 1 already exists in window @7");
    // A window with two panes accepts positions 0 to 2, where 2 appends.
    r = w.insert_pane_at_position(3, new_pane(50, 5), Orientation::LeftRight, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "server error: cannot insert pane at position 3 in a 2-pane window");
    // One comparison after the three refusals covers them all: id, index and position are checked
    // before anything is modified.
    EXPECT_EQ(w, before);
}

TEST(WindowPanes, InsertAtFrontTakesFirstPartOfFirstPane) {
    Window w = window_of(1);
    ASSERT_TRUE(w.insert_pane_at_position(0, new_pane(20, 1), Orientation::LeftRight, false));
    // The border takes one column: 40 + 1 + 39 = 80, so the second pane starts at x 41.
    EXPECT_EQ(rect(w.panes[0]), "40x24@0,0");
    EXPECT_EQ(rect(w.panes[1]), "39x24@41,0");
    EXPECT_EQ(w.panes[0].id, PaneId{20});
    EXPECT_EQ(w.active_pane, 0u);  // the active index does not change
    EXPECT_EQ(w.next_pane_index, 2u);
}

TEST(WindowPanes, InsertFullSizeSqueezesTheRest) {
    Window w = window_of(2);
    ASSERT_TRUE(w.insert_pane_full_size(new_pane(20, 2), Orientation::LeftRight, false));
    // The new pane takes 40 of the 80 columns and a border takes one. The other 39 are shared as
    // 19 + 1 + 19 by the two old panes.
    EXPECT_EQ(rect(w.panes[0]), "19x24@0,0");
    EXPECT_EQ(rect(w.panes[1]), "19x24@20,0");
    EXPECT_EQ(rect(w.panes[2]), "40x24@40,0");
    // The final true puts the new pane before the others, here as a row on top: 11 + 1 + 12 = 24
    // lines.
    ASSERT_TRUE(w.insert_pane_full_size(new_pane(21, 3), Orientation::TopBottom, true));
    EXPECT_EQ(w.panes[0].id, PaneId{21});
    EXPECT_EQ(rect(w.panes[0]), "80x11@0,0");
    EXPECT_EQ(w.layout_name, LayoutName::MainHorizontal);
}

TEST(WindowPanes, InsertIntoTooSmallPaneRebuildsNamedLayout) {
    // Two panes and their border need three columns. With only two the split cannot be made, yet
    // the insert still succeeds by building a fresh tree.
    Window w = window_of(1, 2, 24);
    ASSERT_TRUE(w.insert_pane_at_position(1, new_pane(20, 1), Orientation::LeftRight, false));
    EXPECT_EQ(w.layout->root.leaf_count(), 2u);
}

TEST(WindowPanes, MovePaneBySplittingTarget) {
    Window w = window_of(3);
    // Arguments are source, target and destination position. The destination counts with the
    // source already taken out: {11, 12} remain, so 2 means the end.
    auto moved = w.move_pane_by_splitting_target(0, 2, 2, Orientation::TopBottom, false);
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(*moved, PaneId{10});
    EXPECT_EQ(ids_of(w), (std::vector<std::uint32_t>{11, 12, 10}));
    EXPECT_EQ(w.layout->root.leaf_count(), 3u);
    EXPECT_EQ(w.panes[1].x, w.panes[2].x);  // stacked with the target
    EXPECT_LT(w.panes[1].y, w.panes[2].y);
    EXPECT_TRUE(w.layout->root.check());
}

TEST(WindowPanes, FailedMoveLeavesWindowUnchanged) {
    Window w = window_of(2, 80, 2);  // too short to split top-bottom
    w.select_pane(1);
    // Zooming first makes the comparison stricter, as a refused move must not end the zoom either.
    w.zoom_on_active();
    const Window before = w;
    auto r = w.move_pane_by_splitting_target(0, 1, 1, Orientation::TopBottom, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "server error: cannot split target pane at position 1");
    EXPECT_EQ(w, before);  // still zoomed, layout name untouched
    // Each tuple holds source, target, destination and the expected text. The last one shows that
    // the destination is checked against the window without its source: 2 is too far once a single
    // pane remains.
    for (auto [s, t, d, text] : {std::tuple<std::size_t, std::size_t, std::size_t, const char*>{
                                     2, 0, 0, "cannot move missing pane at position 2"},
                                 {0, 2, 0, "cannot split missing target pane at position 2"},
                                 {0, 1, 2, "cannot insert moved pane at position 2 in a 1-pane window"}}) {
        r = w.move_pane_by_splitting_target(s, t, d, Orientation::LeftRight, false);
        ASSERT_FALSE(r);
        // text() is the bare reason, while message() puts "server error: " in front of it.
        EXPECT_EQ(r.error().text(), text);
    }
}

TEST(WindowPanes, ReplacePaneTakesPlaceAndRectangle) {
    Window w = window_of(2);
    const std::string old_rect = rect(w.panes[1]);
    ASSERT_TRUE(w.replace_pane(1, new_pane(40, 9)));
    EXPECT_EQ(w.panes[1].id, PaneId{40});
    EXPECT_EQ(rect(w.panes[1]), old_rect);
    // The new pane brings its own index 9, so the next free index becomes 10.
    EXPECT_EQ(w.next_pane_index, 10u);
    EXPECT_EQ(w.replace_pane(4, new_pane(41, 4)).error().text(),
              "cannot replace missing pane index 4 in window @7");
    // Id 40 entered the window with the first replacement, so using it for another pane is a
    // duplicate.
    EXPECT_EQ(w.replace_pane(0, new_pane(40, 0)).error().text(),
              "pane id 40 already exists in window @7");
}

TEST(WindowPanes, RotateKeepsActivePositionAndZoomOnRequest) {
    Window w = window_of(3);
    w.select_pane(1);
    // True moves the first pane to the end, and false below undoes that. The active index stays at
    // 1 while the panes shift under it, so pane 12 becomes active in place of 11.
    w.rotate_panes_with_zoom(true, false);
    EXPECT_EQ(ids_of(w), (std::vector<std::uint32_t>{11, 12, 10}));
    EXPECT_EQ(w.active_pane, 1u);
    EXPECT_EQ(w.active()->id, PaneId{12});
    EXPECT_EQ(w.last_pane, 0u);
    // The pane that became active by rotation counts as the most recently used.
    EXPECT_EQ(w.active()->activity_stamp, w.max_stamp());

    w.rotate_panes_with_zoom(false, false);
    EXPECT_EQ(ids_of(w), (std::vector<std::uint32_t>{10, 11, 12}));

    w.zoom_on_active();
    // The second argument decides whether a zoom survives. If it does, the pane now active fills
    // the window; without it the normal rectangles return.
    w.rotate_panes_with_zoom(true, true);
    EXPECT_TRUE(w.zoomed);
    EXPECT_EQ(rect(*w.active()), "80x24@0,0");
    w.rotate_panes_with_zoom(true, false);
    EXPECT_FALSE(w.zoomed);
    EXPECT_NE(rect(*w.active()), "80x24@0,0");
}

TEST(WindowLayout, ResizeMainPaneIsRemembered) {
    Window w = window_of(2, 200, 50);
    w.rebuild_named_layout_tree(LayoutName::MainVertical);
    ASSERT_EQ(w.panes[0].width, 80);
    // Under a named layout, resizing the main pane also stores its width. 80 + 5 = 85 therefore
    // survives the rebuild below, which would otherwise return to 80.
    w.resize_pane_by(0, PaneDirection::Right, 5);
    EXPECT_EQ(w.panes[0].width, 85);
    EXPECT_EQ(w.main_pane_width, 85);
    w.rebuild_named_layout_tree(LayoutName::MainVertical);
    EXPECT_EQ(w.panes[0].width, 85);

    Window custom = window_of(2);
    // Applying the window's own dump keeps the geometry but marks the layout as custom. The resize
    // then changes only the tree, 40 to 45, and no main width is stored.
    ASSERT_TRUE(custom.apply_custom_layout(custom.layout_dump()));
    custom.resize_pane_by(0, PaneDirection::Right, 5);
    EXPECT_EQ(custom.panes[0].width, 45);
    EXPECT_FALSE(custom.main_pane_width);
}

TEST(WindowLayout, AbsoluteResizes) {
    Window w = window_of(3, 200, 50);
    w.rebuild_named_layout_tree(LayoutName::MainVertical);
    w.resize_pane_width(0, 50);  // main pane: remembered and rebuilt
    EXPECT_EQ(w.main_pane_width, 50);
    EXPECT_EQ(w.panes[0].width, 50);
    w.resize_pane_height(1, 10);  // another pane: resized in the tree
    EXPECT_EQ(w.panes[1].height, 10);
    // An unknown index is ignored without an error, and the main pane keeps its width.
    w.resize_pane_width(9, 10);   // no such pane
    EXPECT_EQ(w.panes[0].width, 50);
}

TEST(WindowLayout, CustomLayoutSetsWindowSize) {
    auto tree = LayoutTree::single(100, 30);
    Window one = window_of(1);
    // The window takes its size from the layout string, so it grows from 80x24 to 100x30.
    ASSERT_TRUE(one.apply_custom_layout(tree.dump(one.panes)));
    EXPECT_EQ(one.width, 100);
    EXPECT_EQ(one.height, 30);
    EXPECT_TRUE(one.custom_layout);
    EXPECT_EQ(rect(one.panes[0]), "100x30@0,0");

    const Window before = one;
    EXPECT_EQ(one.apply_custom_layout("0000,1x1,0,0").error().text(), "invalid layout");
    EXPECT_EQ(one, before);
    Window empty = one;
    // The string is valid by itself, but it describes one pane and the window now has none, so it
    // is refused.
    empty.panes.clear();
    EXPECT_EQ(empty.apply_custom_layout(tree.dump(one.panes)).error().text(), "invalid layout");
}

TEST(WindowNeighbours, SideBySideWrapAround) {
    Window w = window_of(2);
    // These references, and the pointers in the cases, hold only while no pane is added to or
    // removed from w.
    const Pane& left = w.panes[0];
    const Pane& right = w.panes[1];
    struct Case {
        const Pane* from;
        const Pane* to;
        PaneDirection dir;
        bool expect;
    };
    // With just two panes side by side, each is the other's neighbour both to the left and to the
    // right because the search wraps. Up and down find nothing, since neither pane lies above or
    // below the other.
    const Case cases[] = {
        {&left, &right, PaneDirection::Right, true},
        {&right, &left, PaneDirection::Right, true},  // wraps to the left edge
        {&right, &left, PaneDirection::Left, true},
        {&left, &right, PaneDirection::Left, true},  // wraps to the right edge
        {&left, &right, PaneDirection::Up, false},
        {&left, &right, PaneDirection::Down, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(adjacent_pane_score(*c.from, *c.to, c.dir, w.width, w.height), c.expect)
            << static_cast<int>(c.dir);

    Window stacked = Window::new_with_initial_pane(80, 24, PaneId{1}, WindowId{1});
    ASSERT_TRUE(stacked.insert_pane_at_position(1, new_pane(2, 1), Orientation::TopBottom, false));
    EXPECT_TRUE(adjacent_pane_score(stacked.panes[0], stacked.panes[1], PaneDirection::Down, 80, 24));
    // Going up from the top pane wraps round to the bottom one, the vertical counterpart of the
    // cases above.
    EXPECT_TRUE(adjacent_pane_score(stacked.panes[0], stacked.panes[1], PaneDirection::Up, 80, 24));
    EXPECT_FALSE(adjacent_pane_score(stacked.panes[0], stacked.panes[1], PaneDirection::Left, 80, 24));
}

}  // namespace
}  // namespace zenk::core

// Windows too small for their panes: every layout operation leaves a tree
// that passes its own check, gives every pane at least one cell (the tree may
// then be larger than the window) and prints a layout string that reads back.
#include <gtest/gtest.h>

#include "zenk/core/window/window.hpp"

namespace zenk::core {
namespace {

using proto::LayoutName;

// Problems of a tree for a window (empty: sound).
std::string problems(const LayoutTree& tree, std::size_t panes, std::uint16_t width,
                     std::uint16_t height) {
    if (tree.root.leaf_count() != panes) return "leaf count";
    if (!tree.root.check()) return "check fails";
    for (const LeafGeometry& g : tree.root.collect_leaf_geometries())
        if (g.width == 0 || g.height == 0) return "a leaf without cells";
    if (tree.root.width < width || tree.root.height < height) return "smaller than the window";
    if (tree.root.width > width && tree.root.resize_check(Axis::Width) > 0) return "too wide";
    if (tree.root.height > height && tree.root.resize_check(Axis::Height) > 0) return "too high";
    std::vector<Pane> list(panes);
    for (std::size_t i = 0; i < panes; ++i) list[i].id = proto::PaneId{static_cast<std::uint32_t>(i)};
    auto again = LayoutTree::parse(tree.dump(list), panes);
    if (!again) return "layout string refused: " + again.error().message();
    return {};
}

TEST(WindowSmall, NamedLayoutsGiveEveryPaneACell) {
    struct Case {
        LayoutName name;
        std::size_t panes;
        std::uint16_t width, height;
    };
    const Case cases[] = {
        {LayoutName::MainHorizontal, 4, 1, 2},  {LayoutName::EvenHorizontal, 5, 3, 10},
        {LayoutName::Tiled, 9, 2, 2},           {LayoutName::MainVertical, 3, 1, 1},
        {LayoutName::MainVerticalMirrored, 6, 2, 1}, {LayoutName::EvenVertical, 4, 80, 1},
        {LayoutName::MainHorizontalMirrored, 2, 5, 2}, {LayoutName::Tiled, 7, 1, 30},
    };
    for (const auto& c : cases) {
        const LayoutTree tree = LayoutTree::named(c.name, c.panes, c.width, c.height);
        EXPECT_EQ(problems(tree, c.panes, c.width, c.height), "")
            << proto::as_str(c.name) << " " << c.panes << " in " << c.width << "x" << c.height;
    }
    // A main pane asked to be 0 wide still gets a cell.
    const LayoutTree zero = LayoutTree::named(LayoutName::MainVertical, 3, 80, 24, {0, {}, {}});
    EXPECT_EQ(problems(zero, 3, 80, 24), "");
}

// Three full-size top-bottom splits of a 1x2 window used to put panes at
// x=2, y=2 in a tree whose layout string its own parser refused, and kept
// wrong sizes after the window grew.
TEST(WindowSmall, FullSizeSplitsOfATinyWindowStaySound) {
    Window w = Window::new_with_initial_pane(1, 2, proto::PaneId{0}, proto::WindowId{1});
    for (std::uint32_t i = 1; i <= 3; ++i) {
        Pane fresh;
        fresh.id = proto::PaneId{i};
        fresh.index = i;
        ASSERT_TRUE(w.insert_pane_full_size(fresh, Orientation::TopBottom, false));
        ASSERT_EQ(problems(*w.layout, w.panes.size(), w.width, w.height), "") << "after split " << i;
    }
    // The window grows: the tree follows it exactly.
    w.width = 49;
    w.height = 20;
    w.layout->resize(w.width, w.height);
    w.apply_layout();
    EXPECT_EQ(problems(*w.layout, 4, 49, 20), "");
    EXPECT_EQ(w.layout->root.width, 49u);
    EXPECT_EQ(w.layout->root.height, 20u);
    for (const Pane& p : w.panes) {
        EXPECT_LE(p.x + p.width, 49);
        EXPECT_LE(p.y + p.height, 20);
    }
    // Taking panes out of a tree larger than its window shrinks it back.
    w.width = 1;
    w.height = 2;
    w.layout->resize(1, 2);
    ASSERT_TRUE(w.extract_pane(3));
    ASSERT_TRUE(w.extract_pane(2));
    EXPECT_EQ(problems(*w.layout, 2, 1, 2), "");
}

}  // namespace
}  // namespace zenk::core

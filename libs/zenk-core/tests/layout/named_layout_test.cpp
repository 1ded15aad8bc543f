/*
 * Checks the rectangles that LayoutTree::named gives out for a layout name, pane count, window
 * size and parameters. A helper applies a tree to fresh panes and prints each rectangle as text,
 * so the table test compares pane order and geometry in one step. Two short tests pin the tree for
 * zero or one pane and the leaf order of a mirrored layout. The last one sweeps many counts and
 * sizes and paints the leaves onto a grid to find overlaps or cells outside the window.
 */
#include <gtest/gtest.h>

#include "layout/layout_test_util.hpp"

namespace zenk::core {
namespace {

using proto::LayoutName;
using testing::leaves_of;
using Strings = std::vector<std::string>;

// Leaves in pane order (through leaf_order where set).
Strings pane_rects(const LayoutTree& tree, std::size_t n) {
    auto panes = testing::panes_with_ids(n);
    // The rectangles are read back from the panes, not the leaves, so an error in the leaf-to-pane
    // mapping shows up too.
    tree.apply_to_panes(panes);
    Strings out;
    for (const auto& p : panes)
        out.push_back(std::to_string(p.width) + "x" + std::to_string(p.height) + "@" +
                      std::to_string(p.x) + "," + std::to_string(p.y));
    return out;
}

TEST(LayoutNamed, GeometriesForKnownSizes) {
    struct Case {
        LayoutName name;
        std::size_t n;
        std::uint16_t w, h;
        // In the rows below the first value sets the main pane's width, as 30 gives 30x24, and the
        // third limits the columns of Tiled.
        NamedLayoutParams params;
        Strings panes;
    };
    // One cell between neighbours is left for the border and the last pane takes the remainder: 81
    // columns less 2 borders are 79, so 26, 26 and 27. A main pane that does not fit gives way: in
    // 80 columns it gets 78, leaving 1 for the border and 1 for the other pane.
    const Case cases[] = {
        {LayoutName::EvenHorizontal, 3, 80, 24, {}, {"26x24@0,0", "26x24@27,0", "26x24@54,0"}},
        {LayoutName::EvenHorizontal, 3, 81, 24, {}, {"26x24@0,0", "26x24@27,0", "27x24@54,0"}},
        {LayoutName::EvenVertical, 2, 80, 24, {}, {"80x11@0,0", "80x12@0,12"}},
        {LayoutName::MainVertical, 3, 200, 50, {}, {"80x50@0,0", "119x24@81,0", "119x25@81,25"}},
        {LayoutName::MainVertical, 2, 80, 24, {}, {"78x24@0,0", "1x24@79,0"}},
        {LayoutName::MainVertical, 2, 100, 24, {30, {}, {}}, {"30x24@0,0", "69x24@31,0"}},
        {LayoutName::MainVerticalMirrored, 2, 200, 50, {}, {"80x50@120,0", "119x50@0,0"}},
        {LayoutName::MainHorizontal, 2, 80, 24, {}, {"80x22@0,0", "80x1@0,23"}},
        {LayoutName::MainHorizontal, 3, 80, 50, {},
         {"80x24@0,0", "39x25@0,25", "40x25@40,25"}},
        {LayoutName::MainHorizontalMirrored, 2, 80, 50, {}, {"80x24@0,26", "80x25@0,0"}},
        {LayoutName::Tiled, 5, 80, 24, {},
         {"39x7@0,0", "40x7@40,0", "39x7@0,8", "40x7@40,8", "80x8@0,16"}},
        {LayoutName::Tiled, 3, 80, 24, {{}, {}, 1}, {"80x7@0,0", "80x7@0,8", "80x8@0,16"}},
        {LayoutName::Tiled, 4, 80, 24, {}, {"39x11@0,0", "40x11@40,0", "39x12@0,12", "40x12@40,12"}},
        {LayoutName::Tiled, 1, 80, 24, {}, {"80x24@0,0"}},
        {LayoutName::MainVertical, 0, 80, 24, {}, {}},
    };
    for (const auto& c : cases) {
        LayoutTree tree = LayoutTree::named(c.name, c.n, c.w, c.h, c.params);
        EXPECT_EQ(pane_rects(tree, c.n), c.panes)
            << proto::as_str(c.name) << " n=" << c.n << " " << c.w << "x" << c.h;
        // With n = 0 the root still has the full size, though there are no panes to list.
        EXPECT_EQ(tree.root.width, c.w);
        EXPECT_EQ(tree.root.height, c.h);
    }
}

TEST(LayoutNamed, OneOrNoPaneIsOneLeaf) {
    for (auto name : {LayoutName::MainVertical, LayoutName::Tiled, LayoutName::EvenVertical,
                      LayoutName::MainHorizontalMirrored}) {
        for (std::size_t n : {0, 1}) {
            EXPECT_EQ(LayoutTree::named(name, n, 80, 24), LayoutTree::single(80, 24));
        }
    }
}

TEST(LayoutNamed, MirroredLeafOrderPutsMainPaneLast) {
    LayoutTree tree = LayoutTree::named(LayoutName::MainVerticalMirrored, 4, 200, 50);
    ASSERT_TRUE(tree.leaf_order);
    // Entry i is the leaf of pane i: the main pane 0 owns leaf 3, and panes 1 to 3 own leaves 0 to
    // 2.
    EXPECT_EQ(*tree.leaf_order, (std::vector<std::size_t>{3, 0, 1, 2}));
    EXPECT_FALSE(LayoutTree::named(LayoutName::MainVertical, 4, 200, 50).leaf_order);
}

// Every named layout tiles the window exactly for any pane count that fits,
// with one leaf per pane and sound sizes.
TEST(LayoutNamed, TilesWindowForManySizes) {
    const LayoutName all[] = {LayoutName::MainVertical,   LayoutName::MainHorizontal,
                              LayoutName::EvenHorizontal, LayoutName::EvenVertical,
                              LayoutName::Tiled,          LayoutName::MainHorizontalMirrored,
                              LayoutName::MainVerticalMirrored};
    for (auto name : all) {
        for (std::size_t n = 1; n <= 12; ++n) {
            for (auto [w, h] : {std::pair<std::uint16_t, std::uint16_t>{80, 24}, {200, 50},
                                {133, 41}, {300, 90}}) {
                LayoutTree tree = LayoutTree::named(name, n, w, h);
                const std::string label = std::string(proto::as_str(name)) + " n=" +
                                          std::to_string(n) + " " + std::to_string(w) + "x" +
                                          std::to_string(h);
                ASSERT_EQ(tree.root.leaf_count(), n) << label;
                EXPECT_TRUE(tree.root.check()) << label;
                std::vector<std::vector<int>> cover(h, std::vector<int>(w, 0));
                for (const auto& g : tree.root.collect_leaf_geometries())
                    for (std::uint32_t y = g.y; y < g.y + g.height; ++y)
                        for (std::uint32_t x = g.x; x < g.x + g.width; ++x) {
                            // These bounds must hold before the increment, which indexes the grid
                            // unchecked.
                            ASSERT_LT(y, h) << label;
                            ASSERT_LT(x, w) << label;
                            ++cover[y][x];
                        }
                // Zero is accepted because border cells belong to no leaf, such as column 26
                // between 26x24@0,0 and 26x24@27,0. Two would mean overlapping leaves.
                for (const auto& row : cover)
                    for (int c : row) ASSERT_LE(c, 1) << label;
            }
        }
    }
}

}  // namespace
}  // namespace zenk::core

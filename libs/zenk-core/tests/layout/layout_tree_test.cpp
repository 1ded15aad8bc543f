/*
 * Checks the geometry of a window's pane tree as leaves are split, removed, evened out and
 * resized. Trees are usually read from a layout body, changed by one LayoutTree call, and compared
 * as leaf rectangles or as a printed body. The sums behind the expected numbers are the same
 * throughout: children of a split are separated by one border cell, and a leaf is not shrunk below
 * one cell. A slow cell-by-cell resize serves as the model that the arithmetic resize_adjust has
 * to match on random trees.
 */
#include <gtest/gtest.h>

#include <random>

#include "layout/layout_test_util.hpp"
#include "zenk/core/layout/saturating.hpp"

namespace zenk::core {
namespace {

using testing::body_of;
using testing::leaves_of;
using testing::tree_from_body;
using Strings = std::vector<std::string>;

TEST(LayoutTree, SplitLeafCellSharesLargerPartFirst) {
    struct Case {
        std::uint32_t width;
        Strings leaves;
    };
    // The border takes one column before the rest is shared: 80 leaves 79, so 40 and 39, and the
    // second leaf starts at 40 + 1 = 41. Width 3 leaves one column for each side.
    const Case cases[] = {
        {80, {"40x24@0,0", "39x24@41,0"}},  // even size: first gets the extra cell
        {81, {"40x24@0,0", "40x24@41,0"}},
        {3, {"1x24@0,0", "1x24@2,0"}},  // smallest splittable size
    };
    for (const auto& c : cases) {
        LayoutTree tree = LayoutTree::single(static_cast<std::uint16_t>(c.width), 24);
        ASSERT_TRUE(tree.split_leaf(0, Orientation::LeftRight, false)) << c.width;
        EXPECT_EQ(leaves_of(tree), c.leaves) << c.width;
        EXPECT_TRUE(tree.root.check());
    }
    // Two columns leave only one after the border, which cannot hold two leaves. The refusal must
    // not change the tree, which the comparison with a fresh one checks.
    LayoutTree narrow = LayoutTree::single(2, 24);
    EXPECT_FALSE(narrow.split_leaf(0, Orientation::LeftRight, false));
    EXPECT_EQ(narrow, LayoutTree::single(2, 24));
    EXPECT_FALSE(narrow.split_leaf(1, Orientation::TopBottom, false));  // no such leaf
}

TEST(LayoutTree, SplitLeafAddsSiblingOrNestsBySplitOrientation) {
    LayoutTree tree = tree_from_body("80x24,0,0{40x24,0,0,39x24,41,0}", 2);
    // The parent already runs left to right, so the new leaf joins it as a sibling: 40 columns
    // less a border give 20 and 19.
    ASSERT_TRUE(tree.split_leaf(0, Orientation::LeftRight, false));
    EXPECT_EQ(body_of(tree), "80x24,0,0{20x24,0,0,19x24,21,0,39x24,41,0}");

    tree = tree_from_body("80x24,0,0{40x24,0,0,39x24,41,0}", 2);
    // Here the direction differs from the parent's, so the leaf becomes a nested split: 24 rows
    // less a border give 12 and 11, the lower one starting at row 13.
    ASSERT_TRUE(tree.split_leaf(1, Orientation::TopBottom, false));
    EXPECT_EQ(body_of(tree), "80x24,0,0{40x24,0,0,39x24,41,0[39x12,41,0,39x11,41,13]}");
}

TEST(LayoutTree, SplitLeafClearsLeafOrder) {
    LayoutTree tree = LayoutTree::named(proto::LayoutName::MainVerticalMirrored, 2, 200, 50);
    ASSERT_TRUE(tree.leaf_order);
    // leaf_order maps panes to leaves for the two leaves of the mirrored layout. A split adds a
    // third leaf that it does not cover, so the order has to be dropped.
    ASSERT_TRUE(tree.split_leaf(0, Orientation::TopBottom, false));
    EXPECT_FALSE(tree.leaf_order);
}

TEST(LayoutTree, SplitRootAddsLeafBesideWholeTree) {
    LayoutTree tree = tree_from_body("80x24,0,0[80x12,0,0,80x11,0,13]", 2);
    ASSERT_TRUE(tree.split_root(Orientation::LeftRight, false));
    // Of the 79 columns left after the border the old tree keeps 39 and the new leaf gets 40. The
    // old top-to-bottom split is nested whole, with its rows unchanged.
    EXPECT_EQ(body_of(tree), "80x24,0,0{39x24,0,0[39x12,0,0,39x11,0,13],40x24,40,0}");

    tree = LayoutTree::single(80, 24);
    ASSERT_TRUE(tree.split_root(Orientation::LeftRight, true));
    EXPECT_EQ(leaves_of(tree), (Strings{"39x24@0,0", "40x24@40,0"}));

    tree = LayoutTree::single(2, 24);
    EXPECT_FALSE(tree.split_root(Orientation::LeftRight, false));
    EXPECT_EQ(tree, LayoutTree::single(2, 24));
}

TEST(LayoutTree, RemoveLeafGivesSpaceToNeighbour) {
    const std::string three = "80x24,0,0{26x24,0,0,26x24,27,0,26x24,54,0}";
    struct Case {
        std::size_t leaf;
        Strings leaves;
    };
    // The neighbour gains the removed leaf's 26 columns and the border that went with it: 26 + 26
    // + 1 = 53.
    const Case cases[] = {
        {0, {"53x24@0,0", "26x24@54,0"}},  // first: the new first child takes it
        {1, {"53x24@0,0", "26x24@54,0"}},  // middle: previous sibling takes it
        {2, {"26x24@0,0", "53x24@27,0"}},  // last: previous sibling takes it
    };
    for (const auto& c : cases) {
        LayoutTree tree = tree_from_body(three, 3);
        ASSERT_TRUE(tree.remove_leaf(c.leaf));
        EXPECT_EQ(leaves_of(tree), c.leaves) << c.leaf;
        EXPECT_TRUE(tree.root.check());
    }
    // The only leaf cannot be removed, since a tree needs at least one. A position past the last
    // leaf is refused as well.
    LayoutTree lone = LayoutTree::single(80, 24);
    EXPECT_FALSE(lone.remove_leaf(0));
    LayoutTree tree = tree_from_body(three, 3);
    EXPECT_FALSE(tree.remove_leaf(3));
}

TEST(LayoutTree, RemoveLeafFoldsOneChildSplit) {
    LayoutTree tree =
        tree_from_body("80x24,0,0{40x24,0,0[40x12,0,0,40x11,0,13],39x24,41,0}", 3);
    // The upper leaf takes all 24 rows (12 + 1 + 11), and the split left with a single child is
    // replaced by that child. The second removal does the same to the root, which ends up a plain
    // leaf.
    ASSERT_TRUE(tree.remove_leaf(1));
    EXPECT_EQ(body_of(tree), "80x24,0,0{40x24,0,0,39x24,41,0}");
    ASSERT_TRUE(tree.remove_leaf(1));
    EXPECT_EQ(body_of(tree), "80x24,0,0");
    EXPECT_TRUE(tree.root.is_leaf());
}

TEST(LayoutTree, SpreadFromLeafEvensOutShares) {
    struct Case {
        std::string body;
        std::size_t panes;
        bool changed;
        Strings leaves;
    };
    // Borders come off first and any remainder goes to the first children: 82 less 2 borders is
    // 80, shared as 27, 27 and 26. The last case is already even, so nothing moves and the call
    // reports false.
    const Case cases[] = {
        {"80x24,0,0{10x24,0,0,10x24,11,0,58x24,22,0}", 3, true,
         {"26x24@0,0", "26x24@27,0", "26x24@54,0"}},
        {"82x24,0,0{10x24,0,0,10x24,11,0,60x24,22,0}", 3, true,
         {"27x24@0,0", "27x24@28,0", "26x24@56,0"}},
        {"81x24,0,0{10x24,0,0,70x24,11,0}", 2, true, {"40x24@0,0", "40x24@41,0"}},
        // the inner split already has its shares: the walk goes on to the root
        {"80x24,0,0{10x24,0,0[10x12,0,0,10x11,0,13],69x24,11,0}", 3, true,
         {"40x12@0,0", "40x11@0,13", "39x24@41,0"}},
        {"81x24,0,0{40x24,0,0,40x24,41,0}", 2, false, {"40x24@0,0", "40x24@41,0"}},
    };
    for (const auto& c : cases) {
        LayoutTree tree = tree_from_body(c.body, c.panes);
        EXPECT_EQ(tree.spread_from_leaf(0), c.changed) << c.body;
        EXPECT_EQ(leaves_of(tree), c.leaves) << c.body;
    }
    // A lone leaf has no split around it to even out, and leaf 1 does not exist.
    LayoutTree lone = LayoutTree::single(80, 24);
    EXPECT_FALSE(lone.spread_from_leaf(0));
    EXPECT_FALSE(lone.spread_from_leaf(1));
}

TEST(LayoutTree, NeverShrinksCellsBelowWhatTheirLeavesCanGive) {
    // Five 1-wide leaves: the tree can give nothing along the width.
    LayoutTree tree = tree_from_body("9x5,0,0{1x5,0,0,1x5,2,0,1x5,4,0,1x5,6,0,1x5,8,0}", 5);
    EXPECT_FALSE(tree.split_root(Orientation::LeftRight, false));  // old tree cannot give 5
    EXPECT_TRUE(tree.root.check());
    // The first child is a split of 1-wide leaves that would have to shrink
    // to reach an even share: that split is left alone.
    LayoutTree uneven = tree_from_body(
        "13x5,0,0{9x5,0,0{1x5,0,0,1x5,2,0,1x5,4,0,1x5,6,0,1x5,8,0},3x5,10,0}", 6);
    // An even share of 13 columns would be 6 each, but the first child needs all its 9: five
    // leaves and four borders.
    EXPECT_FALSE(uneven.spread_from_leaf(5));
    EXPECT_TRUE(uneven.root.check());
}

TEST(LayoutTree, ResizeFitsWindowWithinWhatLeavesCanGive) {
    LayoutTree tree = tree_from_body("80x24,0,0{40x24,0,0,39x24,41,0}", 2);
    tree.resize(100, 30);
    // The 20 extra columns are shared as 10 each, while both leaves take the full new height
    // because the split does not run along it.
    EXPECT_EQ(leaves_of(tree), (Strings{"50x30@0,0", "49x30@51,0"}));
    tree.resize(21, 10);
    // Going from 100 to 21 takes 79 columns away: 40 from the first leaf and 39 from the second.
    EXPECT_EQ(leaves_of(tree), (Strings{"10x10@0,0", "10x10@11,0"}));
    EXPECT_TRUE(tree.root.check());

    // All leaves already one cell wide: nothing to give, the tree stays wider.
    LayoutTree tight = tree_from_body("3x5,0,0{1x5,0,0,1x5,2,0}", 2);
    tight.resize(1, 5);
    EXPECT_EQ(tight.root.width, 3u);
    EXPECT_EQ(leaves_of(tight), (Strings{"1x5@0,0", "1x5@2,0"}));
}

// The change a split hands out one cell at a time in passes over its
// children, as the arithmetic in resize_adjust must reproduce exactly.
void resize_adjust_cell_by_cell(LayoutCell& cell, Axis axis, std::int32_t change) {
    if (change == 0) return;
    // The cell's own size changes by the full amount first; the code below only spreads the same
    // change over the children.
    cell.set_size(axis, sat::offset(cell.size(axis), change));
    if (cell.is_leaf()) return;
    // Children lying across the axis each span the whole cell, so every one takes the full change
    // instead of a share.
    if (!cell.runs_along(axis)) {
        for (auto& child : *cell.children) resize_adjust_cell_by_cell(child, axis, change);
        return;
    }
    std::int64_t left = change;
    // Each pass gives or takes at most one cell per child, starting from the first, so a change of
    // 5 over three children ends as 2, 2 and 1. When shrinking, a child with nothing left to give
    // is skipped and the others make up for it.
    while (left != 0) {
        bool changed = false;
        for (auto& child : *cell.children) {
            if (left == 0) break;
            if (left > 0) {
                resize_adjust_cell_by_cell(child, axis, 1);
                --left;
                changed = true;
            } else if (child.resize_check(axis) > 0) {
                resize_adjust_cell_by_cell(child, axis, -1);
                ++left;
                changed = true;
            }
        }
        // A pass in which no child could give would repeat forever, so the loop ends with part of
        // the change left over.
        if (!changed) break;
    }
}

// A random consistent tree, at most `depth` splits deep.
LayoutCell random_cell(std::mt19937& rng, int depth, Orientation parent) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // At depth 0, and otherwise one time in three, the cell is a leaf, which ends the recursion.
    if (depth == 0 || pick(0, 2) == 0)
        return LayoutCell::leaf(static_cast<std::uint32_t>(pick(1, 9)),
                                static_cast<std::uint32_t>(pick(1, 9)));
    // The direction alternates with the parent's, so a split never sits directly inside another of
    // the same direction.
    const Orientation o = parent == Orientation::LeftRight ? Orientation::TopBottom : Orientation::LeftRight;
    std::vector<LayoutCell> kids;
    for (int i = pick(2, 4); i > 0; --i) kids.push_back(random_cell(rng, depth - 1, o));
    // Match the children across the split's axis by growing the smaller ones.
    const Axis across = o == Orientation::LeftRight ? Axis::Height : Axis::Width;
    std::uint32_t most = 0;
    for (const auto& k : kids) most = std::max(most, k.size(across));
    // The children of a split must agree in size across its axis. Heights 3, 9 and 5 grow by 6, 0
    // and 4; growing is used because it needs no spare cells, and the difference from the largest
    // is never negative.
    for (auto& k : kids) k.resize_adjust(across, static_cast<std::int32_t>(most - k.size(across)));
    LayoutCell cell = LayoutCell::split(o, 0, 0, std::move(kids));
    // The split was built with size 0 by 0. Its size is worked out from the children here, since
    // the caller reads it when matching this cell with its siblings.
    cell.fix_root_size_if_needed();
    return cell;
}

TEST(LayoutTree, ResizeAdjustSharesLikeOneCellAtATime) {
    // A fixed seed makes a failing round repeat on the next run.
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        LayoutCell cell = random_cell(rng, 3, round % 2 ? Orientation::LeftRight : Orientation::TopBottom);
        ASSERT_TRUE(cell.check());
        // Direction changes every second round and axis every third, so all four combinations of
        // the two come up.
        const Axis axis = round % 3 ? Axis::Width : Axis::Height;
        const std::int32_t most = static_cast<std::int32_t>(cell.resize_check(axis));
        // resize_check gives the most the cell can lose, so the lower bound is the largest shrink
        // that can be carried out in full.
        const std::int32_t change = std::uniform_int_distribution<std::int32_t>(-most, 40)(rng);
        LayoutCell fast = cell;
        LayoutCell slow = cell;
        fast.resize_adjust(axis, change);
        resize_adjust_cell_by_cell(slow, axis, change);
        // Compares the whole cells, nested children included, so a share given to the wrong child
        // shows even when the totals agree.
        ASSERT_EQ(fast, slow) << "round " << round << " change " << change;
        EXPECT_TRUE(fast.check()) << "round " << round;
    }
}

// A resize spreads its change arithmetically: a tree built 100,000,000 cells
// wide fits an 80x24 window at once.
TEST(LayoutTree, HugeResizeIsImmediate) {
    // Built directly because LayoutTree::parse refuses sizes like this one.
    LayoutTree tree{LayoutCell::split(Orientation::LeftRight, 100000001, 24,
                                      {LayoutCell::leaf(50000000, 24), LayoutCell::leaf(50000000, 24)}),
                    std::nullopt};
    tree.resize(80, 24);
    // The change is -99,999,921. It is odd, so the first leaf loses one cell more than the second
    // and ends at 39 against 40. Handing it out cell by cell would take about a hundred million
    // steps.
    EXPECT_EQ(leaves_of(tree), (Strings{"39x24@0,0", "40x24@40,0"}));
    tree.resize(65535, 24);
    EXPECT_EQ(leaves_of(tree), (Strings{"32767x24@0,0", "32767x24@32768,0"}));
}

TEST(LayoutTree, ApplyToPanesClampsToSixteenBits) {
    LayoutTree tree{LayoutCell::leaf(70000, 24, 0, 0), std::nullopt};
    auto panes = testing::panes_with_ids(1);
    tree.apply_to_panes(panes);
    // Cells hold wider numbers than panes do. A plain conversion of 70000 to 16 bits would wrap to
    // 4464 instead of stopping at the limit.
    EXPECT_EQ(panes[0].width, 65535);
    EXPECT_EQ(panes[0].height, 24);
}

TEST(LayoutTree, ResizePaneByMovesTheBorder) {
    const std::string two = "80x24,0,0{40x24,0,0,39x24,41,0}";
    struct Case {
        std::string body;
        std::size_t panes;
        std::size_t position;
        Axis axis;
        std::int32_t change;
        bool moved;
        Strings leaves;
    };
    // The change moves a border, so its sign means right or left and not larger or smaller: +5 on
    // the last pane moves the border before it right, and that pane shrinks from 39 to 34. A
    // change of 0 still counts as success when there is a border to move. With no split along the
    // axis, or no such pane, the result is false.
    const Case cases[] = {
        {two, 2, 0, Axis::Width, 5, true, {"45x24@0,0", "34x24@46,0"}},
        {two, 2, 0, Axis::Width, -5, true, {"35x24@0,0", "44x24@36,0"}},
        // the last pane moves the border before it
        {two, 2, 1, Axis::Width, 5, true, {"45x24@0,0", "34x24@46,0"}},
        {two, 2, 0, Axis::Width, 0, true, {"40x24@0,0", "39x24@41,0"}},
        {two, 2, 0, Axis::Height, 3, false, {"40x24@0,0", "39x24@41,0"}},
        {two, 2, 2, Axis::Width, 3, false, {"40x24@0,0", "39x24@41,0"}},
    };
    for (const auto& c : cases) {
        LayoutTree tree = tree_from_body(c.body, c.panes);
        EXPECT_EQ(tree.resize_pane_by(c.position, c.axis, c.change), c.moved) << c.body;
        EXPECT_EQ(leaves_of(tree), c.leaves) << c.body;
    }
    // The last pane can give only 2: its neighbour still grows by 5, the
    // other 3 cells coming from the pane before the neighbour.
    LayoutTree small = tree_from_body("30x5,0,0{10x5,0,0,15x5,11,0,3x5,27,0}", 3);
    EXPECT_TRUE(small.resize_pane_by(2, Axis::Width, 5));
    EXPECT_EQ(leaves_of(small), (Strings{"7x5@0,0", "20x5@8,0", "1x5@29,0"}));
    EXPECT_TRUE(small.root.check());

    LayoutTree lone = LayoutTree::single(80, 24);
    EXPECT_FALSE(lone.resize_pane_by(0, Axis::Width, 5));
}

TEST(LayoutTree, ResizePaneToSetsSize) {
    LayoutTree tree = tree_from_body("80x24,0,0{40x24,0,0,39x24,41,0}", 2);
    EXPECT_TRUE(tree.resize_pane_to(0, Axis::Width, 20));
    EXPECT_EQ(leaves_of(tree), (Strings{"20x24@0,0", "59x24@21,0"}));
    // The last pane has its border in front, so shrinking it from 59 to 9 moves that border right
    // by 50, and the first pane grows from 20 to 70.
    EXPECT_TRUE(tree.resize_pane_to(1, Axis::Width, 9));
    EXPECT_EQ(leaves_of(tree), (Strings{"70x24@0,0", "9x24@71,0"}));
    EXPECT_FALSE(tree.resize_pane_to(0, Axis::Height, 9));  // nothing runs along height
}

TEST(LayoutTree, ResizeLayoutShrinksFromNearestGiverBefore) {
    LayoutTree tree = tree_from_body("40x5,0,0{10x5,0,0,1x5,11,0,27x5,13,0}", 3);
    // Border after child 1 moves left by 4: child 1 has nothing, child 0 gives.
    EXPECT_TRUE(tree.resize_layout({}, 1, Axis::Width, -4));
    // Child 1 keeps its single column and only shifts from 11 to 7, while the 4 columns go to
    // child 2, from 27 to 31.
    EXPECT_EQ(leaves_of(tree), (Strings{"6x5@0,0", "1x5@7,0", "31x5@9,0"}));
    // A change of 0 reports false here, unlike in resize_pane_by.
    EXPECT_FALSE(tree.resize_layout({}, 1, Axis::Width, 0));
    EXPECT_FALSE(tree.resize_layout({}, 2, Axis::Width, -1));  // no child after 2
}

// A pane on the left, two stacked on the right: the column of the right
// border is 40, the row between the stacked ones 11.
TEST(LayoutTree, BordersUnderAPointAndWhereTheyMove) {
    const std::string body = "80x24,0,0{40x24,0,0,39x24,41,0[39x11,41,0,39x12,41,12]}";
    // A border is named by the path of child indexes to its split, the child before it, and the
    // axis it moves along. The empty path is the root; {1} below is the root's second child.
    const LayoutBorder columns{{}, 0, Axis::Width};
    const LayoutBorder rows{{1}, 0, Axis::Height};
    struct Case {
        std::uint32_t x, y;
        std::optional<LayoutBorder> border;
        const char* why;
    };
    const Case cases[] = {
        {40, 5, columns, "the line between the columns"},
        {40, 11, columns, "where the lines meet: the one that runs across"},
        {60, 11, rows, "the line between the stacked panes"},
        {41, 11, rows, ""},
        {10, 11, std::nullopt, "inside a pane"},
        {60, 5, std::nullopt, ""},
        {85, 5, std::nullopt, "outside the window"},
    };
    const LayoutTree tree = tree_from_body(body, 3);
    for (const Case& c : cases) EXPECT_EQ(tree.border_at(c.x, c.y), c.border) << c.x << "," << c.y << ": " << c.why;

    LayoutTree moved = tree_from_body(body, 3);
    EXPECT_EQ(moved.border_position(columns), 40u);
    EXPECT_TRUE(moved.move_border(columns, 50));
    // Moving the column border by 10 narrows both stacked panes together from 39 to 29, since they
    // lie across that axis.
    EXPECT_EQ(leaves_of(moved), (Strings{"50x24@0,0", "29x11@51,0", "29x12@51,12"}));
    EXPECT_FALSE(moved.move_border(columns, 50)) << "already there";
    EXPECT_TRUE(moved.move_border(rows, 5));
    EXPECT_EQ(leaves_of(moved), (Strings{"50x24@0,0", "29x5@51,0", "29x18@51,6"}));
    EXPECT_TRUE(moved.move_border(columns, 200)) << "as far as the far side gives";
    // The right column can shrink to one cell, so the border stops at 80 - 1 - 1 = 78 and not at
    // 200.
    EXPECT_EQ(moved.border_position(columns), 78u);
    EXPECT_TRUE(moved.root.check());
    // The root has no child 5. A path that leads nowhere gives no position and moves nothing, so a
    // border kept from an earlier layout can be passed in.
    const LayoutBorder gone{{5}, 0, Axis::Height};
    EXPECT_FALSE(moved.border_position(gone));
    EXPECT_FALSE(moved.move_border(gone, 3));
    EXPECT_FALSE(moved.border_position(LayoutBorder{{}, 0, Axis::Height})) << "the root runs along the width";
}

TEST(LayoutTree, CheckFindsSizeMismatches) {
    LayoutTree tree = tree_from_body("80x24,0,0{40x24,0,0,39x24,41,0}", 2);
    EXPECT_TRUE(tree.root.check());
    (*tree.root.children)[1].width = 30;
    // With the child set to 30 the sum is 40 + 1 + 30 = 71, which no longer matches the root's 80.
    // A split without children fails the check too.
    EXPECT_FALSE(tree.root.check());
    LayoutCell empty = LayoutCell::split(Orientation::LeftRight, 1, 1, {});
    EXPECT_FALSE(empty.check());
}

TEST(LayoutTree, SplitAxisGivesRemainderToLast) {
    // Borders are taken out before dividing: 80 less 2 is 78, or 26 each, and 81 leaves 79, whose
    // odd cell goes to the last part. This differs from spread_from_leaf, which favours the first
    // children. A length too short for its borders gives zeros.
    EXPECT_EQ(split_axis(80, 3), (std::vector<std::uint32_t>{26, 26, 26}));
    EXPECT_EQ(split_axis(81, 3), (std::vector<std::uint32_t>{26, 26, 27}));
    EXPECT_EQ(split_axis(1, 3), (std::vector<std::uint32_t>{0, 0, 0}));
    EXPECT_EQ(split_axis(24, 1), (std::vector<std::uint32_t>{24}));
}

TEST(LayoutSaturating, SumsStopAtTheLimits) {
    EXPECT_EQ(sat::add(sat::u32_max, 1u), sat::u32_max);
    EXPECT_EQ(sat::sub(3, 5), 0u);
    EXPECT_EQ(sat::offset(3, -5), 0u);
    EXPECT_EQ(sat::offset(sat::u32_max - 1, 5), sat::u32_max);
    EXPECT_EQ(sat::to_u16(70000), 65535);
    EXPECT_EQ(sat::to_i32(std::int64_t{1} << 40), 2147483647);
    LayoutCell wide = LayoutCell::leaf(sat::u32_max - 2, 1);
    // Growing by 10 from two below the limit stops at the limit; wrapping round would turn a huge
    // cell into a tiny one.
    wide.resize_adjust(Axis::Width, 10);
    EXPECT_EQ(wide.width, sat::u32_max);
    wide.fix_offsets(sat::u32_max, 0);
    EXPECT_EQ(wide.x, sat::u32_max);
    LayoutCell row = LayoutCell::split(Orientation::LeftRight, 0, 1,
                                       {LayoutCell::leaf(sat::u32_max, 1), LayoutCell::leaf(5, 1)});
    // The second child belongs at the first one's width plus a border, which is past the 32-bit
    // range. It stays at the limit instead of wrapping to 0 and landing on top of the first.
    row.fix_offsets(0, 0);
    EXPECT_EQ((*row.children)[1].x, sat::u32_max);
}

}  // namespace
}  // namespace zenk::core

#include <gtest/gtest.h>

#include "layout/layout_test_util.hpp"

namespace zenk::core {
namespace {

using testing::leaves_of;
using testing::panes_with_ids;
using Strings = std::vector<std::string>;

TEST(LayoutString, PrintsWithChecksum) {
    auto two = panes_with_ids(2);
    LayoutTree tree = LayoutTree::single(80, 24);
    EXPECT_EQ(tree.dump(panes_with_ids(1)), "b25d,80x24,0,0,0");
    ASSERT_TRUE(tree.split_leaf(0, Orientation::LeftRight, false));
    EXPECT_EQ(tree.dump(two), "8205,80x24,0,0{40x24,0,0,0,39x24,41,0,1}");
    tree = LayoutTree::single(80, 24);
    ASSERT_TRUE(tree.split_leaf(0, Orientation::TopBottom, false));
    EXPECT_EQ(tree.dump(two), "c195,80x24,0,0[80x12,0,0,0,80x11,0,13,1]");
}

TEST(LayoutString, ParsesWhatItPrints) {
    for (const char* text : {"b25d,80x24,0,0,0", "8205,80x24,0,0{40x24,0,0,0,39x24,41,0,1}",
                             "c195,80x24,0,0[80x12,0,0,0,80x11,0,13,1]"}) {
        const std::size_t panes = std::string_view(text).find('{') == std::string_view::npos &&
                                          std::string_view(text).find('[') == std::string_view::npos
                                      ? 1
                                      : 2;
        auto tree = LayoutTree::parse(text, panes);
        ASSERT_TRUE(tree) << text << ": " << tree.error();
        EXPECT_EQ(tree->dump(panes_with_ids(panes)), text);
        EXPECT_FALSE(tree->leaf_order);
    }
}

// Checksummed text for a body.
std::string with_checksum(const std::string& body) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", layout_checksum(body));
    return std::string(buf) + "," + body;
}

TEST(LayoutString, RefusesMalformedText) {
    struct Case {
        std::string text;
        std::size_t panes;
        const char* message;  // null: parses
    };
    const Case cases[] = {
        {"B25D,80x24,0,0,0", 1, nullptr},  // upper-case checksum reads too
        {"+25d,80x24,0,0,0", 1, "server error: invalid layout"},  // "+25d" reads as 0x25d
        {"b25e,80x24,0,0,0", 1, "server error: invalid layout"},  // wrong checksum
        {"b25d80x24,0,0,0", 1, "server error: invalid layout"},   // no comma after it
        {"b25,80x24,0,0,0", 1, "server error: invalid layout"},   // short checksum
        {"", 1, "server error: invalid layout"},
        {"8205,80x24,0,0{40x24,0,0,0,39x24,41,0,1}", 3, "server error: have 3 panes but need 2"},
        {"b25d,80x24,0,0,0", 2, "server error: have 2 panes but need 1"},
        // a nested split whose children do not fill it (the root's own size
        // is recomputed from its children, so only inner splits can mismatch)
        {with_checksum("80x24,0,0[80x12,0,0{40x12,0,0,0,30x12,41,0,1},80x11,0,13,2]"), 3,
         "server error: size mismatch after applying layout"},
    };
    for (const auto& c : cases) {
        auto tree = LayoutTree::parse(c.text, c.panes);
        if (!c.message) {
            EXPECT_TRUE(tree) << c.text;
        } else {
            ASSERT_FALSE(tree) << c.text;
            EXPECT_EQ(tree.error().message(), c.message) << c.text;
        }
    }
}

TEST(LayoutString, RefusesBadNumbersAndStructure) {
    for (const char* body : {
             "80x24,0,0,99999999999",  // more than ten digits
             "80x24,0,0,4294967296",   // above the 32-bit limit
             "80x24,-1,0,0",           // a sign
             "80x24,0,0{40x24,0,0,0",  // unclosed split
             "80x24,0,0{}",            // a split needs a child
             "80x24,0,0,0 ",           // trailing text
             "80x24,0,0x",
         }) {
        auto tree = LayoutTree::parse(with_checksum(body), 1);
        ASSERT_FALSE(tree) << body;
        EXPECT_EQ(tree.error().message(), "server error: invalid layout") << body;
    }
    EXPECT_TRUE(LayoutTree::parse(with_checksum("80x24,0,0,4294967295"), 1));
}

// Sizes beyond any window, or of no cells, come from no tree of ours: a 2-pane
// layout 100,000,000 wide took seconds to fit to a window, and one wider than
// 65535 made a window whose panes were silently clamped.
TEST(LayoutString, RefusesSizesNoWindowHas) {
    for (const char* body : {
             "100000000x24,0,0{50000000x24,0,0,0,49999999x24,50000001,0,1}",
             "65536x24,0,0,0",
             "80x65536,0,0,0",
             // Larger than the largest window (2000 by 1000).
             "2001x24,0,0{1000x24,0,0,0,1000x24,1001,0,1}",
             "80x1001,0,0[80x500,0,0,0,80x500,0,501,1]",
             "65535x65535,0,0{32767x65535,0,0,0,32767x65535,32768,0,1}",
             "0x24,0,0,0",
             "80x24,0,0{0x24,0,0,0,79x24,1,0,1}",
             // Every cell fits, the whole does not.
             "100001x24,0,0{50000x24,0,0,0,50000x24,50001,0,1}",
             "10x100001,0,0[10x50000,0,0,0,10x50000,0,50001,1]",
         }) {
        auto tree = LayoutTree::parse(with_checksum(body), 2);
        ASSERT_FALSE(tree) << body;
        EXPECT_EQ(tree.error().message(), "server error: invalid layout") << body;
    }
    EXPECT_TRUE(LayoutTree::parse(with_checksum("2000x1000,0,0{999x1000,0,0,0,1000x1000,1000,0,1}"), 2));
}

TEST(LayoutString, ExtraLeavesAreDroppedFromTheEnd) {
    auto tree = LayoutTree::parse(
        with_checksum("80x24,0,0{26x24,0,0,1,26x24,27,0,2,26x24,54,0,3}"), 2);
    ASSERT_TRUE(tree) << tree.error();
    EXPECT_EQ(leaves_of(*tree), (Strings{"26x24@0,0", "53x24@27,0"}));
}

TEST(LayoutString, PaneNumbersAndPositionsAreNotUsed) {
    // Leaves without numbers, odd numbers and a root written at 5,7.
    auto tree = LayoutTree::parse(with_checksum("80x24,5,7{40x24,9,9,39x24,1,1,77}"), 2);
    ASSERT_TRUE(tree) << tree.error();
    EXPECT_EQ(leaves_of(*tree), (Strings{"40x24@0,0", "39x24@41,0"}));
    EXPECT_EQ(tree->root.x, 0u);
    EXPECT_EQ(tree->root.y, 0u);
}

TEST(LayoutString, RootSizeComesFromChildren) {
    auto tree = LayoutTree::parse(with_checksum("10x10,0,0{40x24,0,0,39x24,41,0}"), 2);
    ASSERT_TRUE(tree) << tree.error();
    EXPECT_EQ(tree->root.width, 80u);
    EXPECT_EQ(tree->root.height, 24u);
}

TEST(LayoutString, DeepNestingIsRefusedNotCrashed) {
    std::string body;
    for (int i = 0; i < 100000; ++i) body += "1x1,0,0[";
    auto tree = LayoutTree::parse(with_checksum(body), 1);
    ASSERT_FALSE(tree);
    EXPECT_EQ(tree.error().message(), "server error: invalid layout");
}

TEST(LayoutString, MirroredLayoutPrintsInLeafOrder) {
    LayoutTree tree = LayoutTree::named(proto::LayoutName::MainVerticalMirrored, 2, 200, 50);
    auto panes = panes_with_ids(2);
    const std::string text = tree.dump(panes);
    EXPECT_NE(text.find("119x50,0,0,1,80x50,120,0,0}"), std::string::npos) << text;
    auto again = LayoutTree::parse(text, 2);
    ASSERT_TRUE(again) << again.error();
    again->apply_to_panes(panes);
    EXPECT_EQ(panes[0].x, 0);  // pane order now follows leaf order
    EXPECT_EQ(panes[1].x, 120);
}

}  // namespace
}  // namespace zenk::core

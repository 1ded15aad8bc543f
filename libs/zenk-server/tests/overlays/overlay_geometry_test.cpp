// Menu widths and boxes, popup sizes and inner sizes.
#include "overlays/overlay_geometry.hpp"

#include <gtest/gtest.h>

namespace zenk::server {
namespace {

// Only the label and the shortcut count towards the width; the action and the missing key are
// filler.
MenuOverlayItem geometry_item(std::string label, std::optional<std::string> shortcut) {
    return MenuOverlayItem{std::move(label), std::move(shortcut), std::string("x"), std::nullopt, false};
}
MenuOverlayItem geometry_separator() {
    return MenuOverlayItem{{}, std::nullopt, std::monostate{}, std::nullopt, true};
}

// A row is its label, plus one cell and the shortcut if it has one: "Respawn" with "R" is 7 + 1 +
// 1 = 9 and beats "Kill" with "X" at 6. The title competes with the rows for the widest.
TEST(OverlayGeometry, MenuWidth) {
    const struct {
        const char* why;
        std::string title;
        std::vector<MenuOverlayItem> items;
        std::uint16_t width;
    } cases[] = {
        {"the title alone", "Menu", {}, 4},
        {"a shortcut adds its width and one cell", "M", {geometry_item("New window", "w")}, 12},
        {"a wide character counts two cells", "\xe6\x97\xa5x", {geometry_item("ab", std::nullopt)}, 3},
        {"separators never widen", "Title", {geometry_separator(), geometry_separator()}, 5},
        {"the widest row", "", {geometry_item("Kill", "X"), geometry_item("Respawn", "R")}, 9},
    };
    for (const auto& c : cases) EXPECT_EQ(menu_width(c.title, c.items), c.width) << c.why;
    // The width is a 16-bit number and stops at its maximum; plain truncation would turn 70000
    // into 4464.
    EXPECT_EQ(menu_width(std::string(70000, 'x'), {}), 65535);
}

TEST(OverlayGeometry, MenuBox) {
    // The box adds 4 columns and 2 rows to its content: 12 by 3 becomes 16 by 5.
    EXPECT_EQ(menu_box_size(12, 3, 80, 24), (OverlaySize{16, 5}));
    // Content larger than the client is cut to the client's size.
    EXPECT_EQ(menu_box_size(100, 30, 80, 24), (OverlaySize{80, 24}));
    // Even a client of size 0 by 0 gets a box of one cell.
    EXPECT_EQ(menu_box_size(5, 0, 0, 0), (OverlaySize{1, 1}));
}

TEST(OverlayGeometry, PopupSizes) {
    using queue::PopupSizeSpec;
    // No size means half, percentages round down (50% of 81 is 40), cells are capped at what is
    // available, and no result is below 1.
    const struct {
        std::optional<PopupSizeSpec> size;
        std::uint16_t available;
        std::uint16_t result;
    } cases[] = {
        {std::nullopt, 80, 40},
        {std::nullopt, 24, 12},
        {std::nullopt, 1, 1},
        {std::nullopt, 0, 1},
        {PopupSizeSpec::percent(100), 80, 80},
        {PopupSizeSpec::percent(1), 80, 1},
        {PopupSizeSpec::percent(50), 81, 40},
        {PopupSizeSpec::cells(200), 80, 80},
        {PopupSizeSpec::cells(10), 80, 10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolve_popup_size(c.size, c.available), c.result)
            << (c.size ? c.size->value : 0) << " of " << c.available;
    }
    // A border takes one cell on each side, so both dimensions lose 2. In the next case 1 - 2
    // stops at 0 instead of wrapping, and without a border nothing is lost.
    EXPECT_EQ(overlay_inner_size(40, 12, core::BoxLines::Single), (OverlaySize{38, 10}));
    EXPECT_EQ(overlay_inner_size(2, 1, core::BoxLines::Rounded), (OverlaySize{0, 0}));
    EXPECT_EQ(overlay_inner_size(2, 1, core::BoxLines::None), (OverlaySize{2, 1}));
}

}  // namespace
}  // namespace zenk::server

/*
 * Checks the texts of options, hooks and layouts against their enum values, and for hooks and
 * layouts the way back from text. Loops cast each index below variant_count to its enum, so values
 * must run from 0 without gaps. An unknown hook gives nullopt, an unknown layout an error.
 */
#include "zenk/proto/names.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zenk::proto {
namespace {

// The text of an option is its variant name in lower case with a hyphen
// before each inner capital; spot-check both ends and a few irregular ones.
TEST(ProtoNames, OptionTexts) {
    EXPECT_EQ(as_str(OptionName::Status), "status");
    EXPECT_EQ(as_str(OptionName::DefaultTerminal), "default-terminal");
    EXPECT_EQ(as_str(OptionName::Prefix2), "prefix2");
    EXPECT_EQ(as_str(OptionName::StatusBg), "status-bg");
    EXPECT_EQ(as_str(OptionName::XtermKeys), "xterm-keys");
    // Pins the numeric value: a variant inserted earlier in the enum would shift it.
    EXPECT_EQ(static_cast<std::uint32_t>(OptionName::XtermKeys), 145u);
    std::set<std::string_view> seen;
    for (std::uint32_t i = 0; i < variant_count(OptionName{}); ++i) {
        // insert reports false for a text already seen, so two options sharing one text fail here.
        EXPECT_TRUE(seen.insert(as_str(static_cast<OptionName>(i))).second) << i;
    }
}

TEST(ProtoNames, HookTextsRoundTrip) {
    for (std::uint32_t i = 0; i < variant_count(HookName{}); ++i) {
        auto hook = static_cast<HookName>(i);
        EXPECT_EQ(hook_name_from_str(as_str(hook)), hook) << i;
    }
    EXPECT_EQ(hook_name_from_str("after-queue"), HookName::AfterQueue);
    EXPECT_EQ(static_cast<std::uint32_t>(HookName::AfterQueue), 38u);
    EXPECT_EQ(as_str(HookName::WindowResized), "window-resized");
    EXPECT_EQ(static_cast<std::uint32_t>(HookName::WindowResized), 69u);
    // Matching is exact: case, a trailing blank and a missing hyphen each cause a miss.
    for (std::string miss : {"After-Queue", "after-queue ", "", "afterqueue"}) {
        EXPECT_EQ(hook_name_from_str(miss), std::nullopt) << miss;
    }
}

TEST(ProtoNames, LayoutTexts) {
    for (std::uint32_t i = 0; i < variant_count(LayoutName{}); ++i) {
        auto layout = static_cast<LayoutName>(i);
        EXPECT_EQ(layout_name_from_str(as_str(layout)), layout) << i;
    }
    EXPECT_EQ(layout_name_from_str("tiled"), LayoutName::Tiled);
    EXPECT_EQ(as_str(LayoutName::MainVerticalMirrored), "main-vertical-mirrored");
    for (std::string miss : {"Tiled", "main_vertical", ""}) {
        auto got = layout_name_from_str(miss);
        // Stops the test before error() is read from a result that holds a layout.
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message(), "server error: unknown layout: " + miss);
    }
}

}  // namespace
}  // namespace zenk::proto

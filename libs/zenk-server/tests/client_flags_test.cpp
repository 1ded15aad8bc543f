/*
 * Checks how lists of client flag names become a set of bits, and that a bad name is reported
 * without changing flags already held. Names are applied from left to right, and a leading "!"
 * clears a flag.
 */
#include "clients/client_flags.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zenk::server {
namespace {

struct FlagCase {
    std::vector<std::string> texts;
    int bits;
};

TEST(ClientFlags, FlagNameListsGiveTheirBits) {
    // Empty entries are skipped, hyphens may be left out, and separate texts add up: "readonly"
    // and "nodetachondestroy" together give 9. A later "!readonly" undoes an earlier "read-only".
    const FlagCase cases[] = {
        {{}, 0},
        {{"", ""}, 0},
        {{"read-only,!readonly"}, 0},
        {{"!ignore-size"}, 0},
        {{"ignore-size,,active-pane,"}, 6},
        {{",readonly", "nodetachondestroy"}, 9},
        {{"no-detach-on-destroy,activepane,ignoresize,read-only"}, 15},
    };
    for (const auto& c : cases) {
        auto flags = ClientFlags::from_flag_names(c.texts);
        ASSERT_TRUE(flags.has_value()) << ::testing::PrintToString(c.texts);
        EXPECT_EQ(flags->bits(), c.bits) << ::testing::PrintToString(c.texts);
    }
}

TEST(ClientFlags, UnknownNamesAreRefusedWithTheNameWithoutTheBang) {
    const std::pair<std::string, std::string> cases[] = {
        {"Read-Only", "server error: unknown client flag: Read-Only"},
        {"!bogus", "server error: unknown client flag: bogus"},
        {" readonly", "server error: unknown client flag:  readonly"},
        {"!", "server error: unknown client flag: "},
    };
    for (const auto& [text, message] : cases) {
        // The valid name in front shows that one bad entry fails the whole list. Matching is
        // exact: neither case nor a leading space is forgiven.
        auto flags = ClientFlags::from_flag_names(std::vector<std::string>{"ignore-size," + text});
        ASSERT_FALSE(flags.has_value()) << text;
        EXPECT_EQ(flags.error().message(), message);
    }
}

TEST(ClientFlags, AFailedNameLeavesTheFlagsAsTheyWere) {
    ClientFlags flags(ClientFlags::kActivePane);
    EXPECT_FALSE(flags.apply_named("!nope").has_value());
    EXPECT_EQ(flags.bits(), ClientFlags::kActivePane);
    ASSERT_TRUE(flags.apply_named("!active-pane").has_value());
    EXPECT_EQ(flags.bits(), 0);
}

}  // namespace
}  // namespace zenk::server

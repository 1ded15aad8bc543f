/*
 * Pins down how target strings are taken apart and which targets a command accepts. Text first
 * goes through a parse that takes a target type as a hint and yields optional session, window and
 * pane parts plus flags for the separators seen. Brace tokens in those parts are then turned into
 * short symbols by a separate mapping. The last test looks up command names in the table that
 * supplies the target type and flags. The tests share no state.
 */
#include "zenk/core/target_find/target_syntax.hpp"

#include <gtest/gtest.h>

namespace zenk::core::target_find {
namespace {

using std::nullopt;
using Part = std::optional<std::string_view>;

// An absent part and an empty one are different results: "work:" gives an empty window because the
// colon was there, and no pane at all.
struct SplitCase {
    const char* text;
    TargetType type;
    Part session, window, pane;
    bool colon, period;
};

TEST(TargetFindSyntax, Splitting) {
    const auto S = TargetType::Session, W = TargetType::Window, P = TargetType::Pane;
    // With a colon the type has no influence, and only the first period after it splits, so
    // "2.1.3" leaves "1.3" as the pane. Without a colon the type decides: "a.b" is one session
    // name, but window "a" and pane "b" for a pane target. A leading $, @ or % picks the part
    // whatever the type, and then a period does not split.
    const SplitCase cases[] = {
        {"work:2.1", S, "work", "2", "1", true, true},
        {"work:2.1", P, "work", "2", "1", true, true},
        {"work:2.1.3", W, "work", "2", "1.3", true, true},
        {"work:", P, "work", "", nullopt, true, false},
        {":2", S, "", "2", nullopt, true, false},
        {":", P, "", "", nullopt, true, false},
        {"$3", P, "$3", nullopt, nullopt, false, false},
        {"@7", S, nullopt, "@7", nullopt, false, false},
        {"@7.1", P, nullopt, "@7.1", nullopt, false, false},
        {"%12", S, nullopt, nullopt, "%12", false, false},
        {"%3.1", P, nullopt, nullopt, "%3.1", false, false},
        {"work", S, "work", nullopt, nullopt, false, false},
        {"2", W, nullopt, "2", nullopt, false, false},
        {"2.1", P, nullopt, "2", "1", false, true},
        {"1", P, nullopt, nullopt, "1", false, false},
        {"a.b", S, "a.b", nullopt, nullopt, false, false},
        {"a.b", P, nullopt, "a", "b", false, true},
        {".3", P, nullopt, "", "3", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TargetParts::parse(c.text, c.type),
                  (TargetParts{c.session, c.window, c.pane, c.colon, c.period}))
            << c.text << " as " << static_cast<int>(c.type);
    }
}

TEST(TargetFindSyntax, TokenMapping) {
    // The session is fixed to "{next}" to show that the mapping leaves that part alone, even when
    // it holds a token that is mapped elsewhere.
    const auto mapped = [](Part window, Part pane) {
        return TargetParts::map_tokens(TargetParts{"{next}", window, pane, true, true});
    };
    EXPECT_EQ(mapped("{next}", "{next}"), (TargetParts{"{next}", "+", "+", true, true}));
    EXPECT_EQ(mapped("{start}", "{top-left}").window, Part("^"));
    // Corner names lose only their braces, while the relative tokens become a single symbol.
    EXPECT_EQ(mapped("{end}", "{bottom-right}").pane, Part("bottom-right"));
    EXPECT_EQ(mapped("{last}", "{last}"), (TargetParts{"{next}", "!", "!", true, true}));
    EXPECT_EQ(mapped("{previous}", "{previous}").pane, Part("-"));
    // Pane-only tokens stay in a window part; case matters; directional forms
    // are left for the pane lookup.
    EXPECT_EQ(mapped("{top}", "{up-of}"), (TargetParts{"{next}", "{top}", "{up-of}", true, true}));
    EXPECT_EQ(mapped("{Next}", "{start}").window, Part("{Next}"));
    // "{start}" is a window token, so in the pane part it passes through unchanged.
    EXPECT_EQ(mapped("{Next}", "{start}").pane, Part("{start}"));
    EXPECT_EQ(mapped(nullopt, nullopt), (TargetParts{"{next}", nullopt, nullopt, true, true}));
}

TEST(TargetFindSyntax, CommandTable) {
    // A failed lookup gives an empty result. The table holds "new-window" but not the short
    // "neww", so callers need the full name first.
    EXPECT_FALSE(command_target_metadata("neww"));
    EXPECT_FALSE(command_target_metadata("kill-server"));
    // The -s lookup comes first and the -t lookup second; a command without -s has nullopt in the
    // first place.
    EXPECT_EQ(command_target_metadata("swap-window"),
              (CommandTargetMetadata{TargetLookupSpec{'s', TargetType::Window, 0x08},
                                     TargetLookupSpec{'t', TargetType::Window, 0}}));
    EXPECT_EQ(command_target_metadata("new-window"),
              (CommandTargetMetadata{nullopt, TargetLookupSpec{'t', TargetType::Window, 0x04}}));
    EXPECT_EQ(command_target_metadata("switch-client"),
              (CommandTargetMetadata{nullopt, TargetLookupSpec{'t', TargetType::Session, 0x01}}));
    EXPECT_EQ(command_target_metadata("show-options"),
              (CommandTargetMetadata{nullopt, TargetLookupSpec{'t', TargetType::Pane, 0x40}}));
    // A pane command whose -t may name a session alone.
    EXPECT_EQ(command_target_metadata("copy-mode"),
              (CommandTargetMetadata{TargetLookupSpec{'s', TargetType::Pane, 0}, TargetLookupSpec{'t', TargetType::Pane, 0}}));
}

}  // namespace
}  // namespace zenk::core::target_find

// Copy-mode searches and jumps.
#include <gtest/gtest.h>

#include "copy_mode/search.hpp"
#include "copy_mode_test_support.hpp"

namespace zenk::server {
namespace {

using copy_mode_test::CopyModeHarness;
using copy_mode_test::emacs_context;
using copy_mode_test::fed_screen;
using copy_mode_test::numbered_lines;
using copy_mode_test::vi_context;

// The whole match list is computed from the copy's data, so it depends on the search held there
// and not on where the cursor landed.
std::vector<CopyPosition> match_starts(const CopyModeHarness& copy) {
    std::vector<CopyPosition> starts;
    for (const SearchMatch& m : copy_search::all_matches(copy.data())) starts.push_back(m.start);
    return starts;
}

// Each row runs one search on a fresh 20-column screen and compares the complete list of match
// starts, in screen order. The columns are cells and not bytes, which matters for the rows with
// wide or multi-byte characters.
TEST(CopyModeSearch, WhatASearchFinds) {
    struct Case {
        const char* text;
        const char* command;
        const char* pattern;
        std::vector<CopyPosition> starts;
        const char* why;
    };
    const std::vector<Case> cases{
        {"foo Foo FOO", "search-forward-text", "foo", {{0, 0}, {0, 4}, {0, 8}}, "no capital: any case"},
        {"foo Foo FOO", "search-forward-text", "Foo", {{0, 4}}, "a capital: this case only"},
        {"foo Foo FOO", "search-forward", "f.o", {{0, 0}, {0, 4}, {0, 8}}, "the case rule holds for expressions"},
        {"abc a.c", "search-forward", "a.c", {{0, 0}, {0, 4}}, "a regular expression"},
        {"foo Foo FOO", "search-forward", "foo", {{0, 0}, {0, 4}, {0, 8}}, "an expression that is plain text"},
        {"foo Foo FOO", "search-forward", "Foo", {{0, 4}}, ""},
        {"\xC5\xBFx Sx sx", "search-forward", "sx", {{0, 0}, {0, 3}, {0, 6}}, "an expression folds case beyond ASCII"},
        {"\xC5\xBFx Sx sx", "search-forward-text", "sx", {{0, 3}, {0, 6}}, "where lower-casing does not reach"},
        {"\xE2\x84\xAA" "el kel", "search-forward", "kel", {{0, 0}, {0, 4}}, ""},
        {"abc a.c", "search-forward-text", "a.c", {{0, 4}}, "literal text"},
        {"aaaa", "search-forward-text", "aa", {{0, 0}, {0, 2}}, "occurrences do not overlap"},
        {"aaaa", "search-forward", "aa", {{0, 0}, {0, 2}}, ""},
        {"a(b", "search-forward", "(", {}, "an expression that does not compile finds nothing"},
        {"axxb x", "search-forward", "x*", {{0, 1}, {0, 5}}, "empty occurrences are dropped"},
        {"ab\r\nab", "search-forward", "^b|a", {{0, 0}, {1, 0}}, "^ only at the start of a line"},
        {"\xE4\xB8\xAD" "x\xE4\xB8\xAD" "x", "search-forward-text", "x", {{0, 2}, {0, 5}}, "columns after wide characters"},
        {"\xE2\x84\xAA" "elvin", "search-forward-text", "kel", {{0, 0}}, "the Kelvin sign lower-cases to k"},
        {"\xC4\xB0x ix", "search-forward-text", "ix", {{0, 3}}, "after a character whose lower case is longer"},
        {"\xC4\xB0x ix", "search-forward-text", "\xCC\x87x", {}, "no match inside one character's lower case"},
        {"\xC3\x89t\xC3\xA9", "search-forward-text", "\xC3\xA9t", {{0, 0}}, "lower-casing beyond ASCII"},
        {"abcde", "search-forward-text", "cd", {{0, 2}}, ""},
        {"xxxxxxxxxxxxxxxxxxat te", "search-forward-text", "at t", {}, "a match never spans a wrapped line end"},
    };
    for (const Case& c : cases) {
        CopyModeHarness copy(fed_screen(20, 4, c.text));
        const auto outcome = copy.run(c.command, {c.pattern});
        // The command succeeds in every row, also for the expression "(" that does not compile: it
        // gives an empty list, not an error.
        ASSERT_TRUE(outcome) << c.why;
        EXPECT_EQ(match_starts(copy), c.starts) << c.text << " / " << c.pattern << ": " << c.why;
        EXPECT_EQ(copy.engine.summary().search_pattern, c.pattern);
        // A search counts as present even when it found nothing, so this holds for the rows with
        // an empty list too.
        EXPECT_TRUE(copy.engine.summary().search_present);
    }
}

// Matching ignores case, but the reported text is the line's own, with the Kelvin sign and the
// capitals kept. The end is the column of the last matched character, not the one after it.
TEST(CopyModeSearch, MatchTextsAndEndsComeFromTheLine) {
    // The literal is split after \xAA because E is a hexadecimal digit and would otherwise be read
    // as part of the escape. On the screen the sign is at column 2, L at 4 and the two wide
    // characters at 6 and 8.
    CopyModeHarness copy(fed_screen(20, 4, "x \xE2\x84\xAA" "EL \xE4\xB8\xAD\xE4\xB8\xAD"));
    copy.ok("search-forward-text", {"kel"});
    auto matches = copy_search::all_matches(copy.data());
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].text, "\xE2\x84\xAA" "EL");
    EXPECT_EQ(matches[0].end, (CopyPosition{0, 4}));
    copy.ok("search-forward", {"\xE4\xB8\xAD+"});
    matches = copy_search::all_matches(copy.data());
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].start, (CopyPosition{0, 6}));
    EXPECT_EQ(matches[0].end, (CopyPosition{0, 8})) << "the last character's own column";
}

// Each block has its own harness and key table, as the keys decide which end of a match the cursor
// takes: the first character with vi keys, the last with emacs keys.
TEST(CopyModeSearch, MovingFromMatchToMatch) {
    // Matches at (0,0), (0,8), (2,4).
    const std::string text = "foo bar foo\r\nnone\r\nbar foo";
    {
        CopyModeHarness copy(fed_screen(20, 4, text), vi_context());
        copy.place(0, 8);
        copy.ok("search-forward", {"foo"});
        EXPECT_EQ(copy.cursor(), (CopyPosition{0, 8})) << "a match that starts at the cursor comes first";
        copy.ok("search-again");
        EXPECT_EQ(copy.cursor(), (CopyPosition{2, 4})) << "vi keys: the first character";
        copy.ok("search-again");
        EXPECT_EQ(copy.cursor(), (CopyPosition{0, 0})) << "around the end";
        EXPECT_EQ(copy.engine.summary().search_match, "foo");
        EXPECT_EQ(copy.engine.summary().search_count, 3u);
    }
    {
        CopyModeHarness copy(fed_screen(20, 4, text), emacs_context());
        copy.place(1, 2);
        copy.ok("search-backward", {"foo"});
        EXPECT_EQ(copy.cursor(), (CopyPosition{0, 10})) << "emacs keys: the last character";
        copy.ok("search-reverse");
        EXPECT_EQ(copy.cursor(), (CopyPosition{2, 6})) << "against the backward search: forward";
        EXPECT_TRUE(copy.data().search_reverse) << "the stored direction stays backward";
        copy.ok("search-again");
        EXPECT_EQ(copy.cursor(), (CopyPosition{0, 10}));
    }
    {
        // With one match at columns 4 to 6, a repeated search comes around to the same match, so
        // the cursor does not move.
        CopyModeHarness copy(fed_screen(20, 4, "one foo"));
        copy.ok("search-forward", {"foo"});
        copy.ok("search-again");
        EXPECT_EQ(copy.cursor(), (CopyPosition{0, 6})) << "a single match stays";
        copy.ok("search-forward", {"zzz"});
        EXPECT_EQ(copy.cursor(), (CopyPosition{0, 6})) << "no match: the cursor stays";
        EXPECT_FALSE(copy.engine.summary().search_match);
    }
}

// The expected landing place is worked out here from the list of all matches, so the search's own
// way of finding the next match is checked against a plain scan of that list.
TEST(CopyModeSearch, MovesLandWhereTheListOfAllMatchesSays) {
    // Matches on some lines, several on one, none on others, history included;
    // from every cursor place a search goes to the first match starting at or
    // after the cursor (forward) or the last one ending at or before it
    // (backward), around the ends, and each move after it to the neighbour in
    // the list of all matches.
    const std::string text = "ab ab\r\nx\r\n\r\n  ab\r\nzz ab ab ab\r\nq\r\nab\r\nlast";
    for (const bool vi : {false, true}) {
        for (const bool reverse : {false, true}) {
            // This copy only supplies the list and the line count. Every start position below gets
            // a copy of its own, so earlier moves cannot affect it.
            CopyModeHarness probe(fed_screen(12, 3, text), vi ? vi_context() : emacs_context());
            probe.ok("search-forward-text", {"ab"});
            const std::vector<SearchMatch> all = copy_search::all_matches(probe.data());
            ASSERT_EQ(all.size(), 7u);
            // With vi keys the cursor lands on a match's start, with emacs keys on its end.
            const auto landing = [&](std::size_t i) { return vi ? all[i].start : all[i].end; };
            for (std::uint64_t line = 0; line < probe.data().line_count(); ++line) {
                for (std::uint32_t x : {0u, 1u, 3u, 4u, 9u}) {
                    CopyModeHarness copy(fed_screen(12, 3, text), vi ? vi_context() : emacs_context());
                    copy.place(line, 0);
                    const CopyPosition cursor{line, std::min(x, copy.data().widest())};
                    copy.place(cursor.line, cursor.x);
                    if (copy.cursor() != cursor) continue;  // a short line: no such place
                    // Forward, this skips the matches that start before the cursor. From {4, 4}
                    // the matches at 0 to 3 are skipped, the last of them starting at {4, 3}, and
                    // index 4 at {4, 6} is the answer. If all are skipped, the search goes around
                    // to index 0.
                    std::size_t expected = 0;
                    if (!reverse) {
                        while (expected < all.size() && (all[expected].start.line < line ||
                                                         (all[expected].start.line == line && all[expected].start.x < cursor.x)))
                            ++expected;
                        if (expected == all.size()) expected = 0;
                    } else {
                        // Backward, expected is one past the candidate, so that the unsigned index
                        // cannot go below 0. From {4, 4} it drops from 7 to 4, as match 3 ends
                        // exactly at the cursor, and the answer is 3. A result of 0 means no match
                        // before the cursor, and the last one is taken.
                        expected = all.size();
                        while (expected > 0 && (all[expected - 1].end.line > line ||
                                                (all[expected - 1].end.line == line && all[expected - 1].end.x > cursor.x)))
                            --expected;
                        expected = expected == 0 ? all.size() - 1 : expected - 1;
                    }
                    copy.ok(reverse ? "search-backward-text" : "search-forward-text", {"ab"});
                    const std::string where = "line " + std::to_string(line) + " x " + std::to_string(cursor.x) +
                                              (vi ? " vi" : " emacs") + (reverse ? " backward" : " forward");
                    ASSERT_EQ(copy.cursor(), landing(expected)) << where;
                    // Nine moves over seven matches pass around the end at least once from any
                    // first match.
                    for (int step = 0; step < 9; ++step) {
                        copy.ok("search-again");
                        // A repeated search must leave the match it is on, though the first search
                        // accepts one touching the cursor. Adding all.size() before subtracting 1
                        // keeps the unsigned value from wrapping: from index 0 it gives (0 + 7 -
                        // 1) % 7 = 6.
                        expected = reverse ? (expected + all.size() - 1) % all.size() : (expected + 1) % all.size();
                        ASSERT_EQ(copy.cursor(), landing(expected)) << where << ", again " << step;
                    }
                    // One step against the search's direction must undo the last move, so the
                    // index changes the opposite way from the loop above.
                    copy.ok("search-reverse");
                    expected = reverse ? (expected + 1) % all.size() : (expected + all.size() - 1) % all.size();
                    ASSERT_EQ(copy.cursor(), landing(expected)) << where << ", reversed";
                    EXPECT_EQ(copy.engine.summary().search_count, all.size());
                }
            }
        }
    }
}

// The arguments an incremental prompt sends: a sign, then the text.
TEST(CopyModeSearch, IncrementalSearchSignsAndDirections) {
    // last_reverse is set up by a plain search for "old" before the incremental one, and reverse
    // and pattern are what the copy must hold afterwards.
    struct Case {
        const char* command;
        const char* argument;
        bool last_reverse;  // the direction of the search before
        bool reverse;
        const char* pattern;
        const char* why;
    };
    // With a text, the sign outranks the command's own direction, and "=" or no sign keeps the
    // direction of the earlier search. With an empty text the sign does not count: "-" to the
    // forward command still leaves the direction forward.
    const std::vector<Case> cases{
        {"search-backward-incremental", "+x", true, false, "x", "+ goes forward"},
        {"search-forward-incremental", "-x", false, true, "x", "- goes backward"},
        {"search-forward-incremental", "=x", true, true, "x", "= keeps the search's direction"},
        {"search-backward-incremental", "=x", false, false, "x", ""},
        {"search-forward-incremental", "x", true, true, "x", "no sign reads as ="},
        {"search-forward-incremental", "+:x", true, false, ":x", "a colon is text"},
        {"search-forward-incremental", "=a:b", false, false, "a:b", ""},
        {"search-forward-incremental", "==x", false, false, "=x", "only the first sign is one"},
        {"search-backward-incremental", "=", false, true, "", "an empty text: the command's own direction"},
        {"search-forward-incremental", "-", true, false, "", ""},
    };
    for (const Case& c : cases) {
        CopyModeHarness copy(fed_screen(20, 4, "x old x :x a:b =x"));
        copy.ok(c.last_reverse ? "search-backward" : "search-forward", {"old"});
        copy.ok(c.command, {c.argument});
        EXPECT_EQ(copy.data().search_pattern, c.pattern) << c.command << " " << c.argument << ": " << c.why;
        EXPECT_EQ(copy.data().search_reverse, c.reverse) << c.command << " " << c.argument << ": " << c.why;
    }
    CopyModeHarness copy(fed_screen(20, 4, "x old x"));
    copy.ok("search-forward", {"old"});
    copy.ok("search-forward-incremental", {"+"});
    // The search for "old" before this had one match, so both the pattern's presence and the count
    // have to be reset by the empty text.
    EXPECT_FALSE(copy.engine.summary().search_present) << "an empty text clears the search";
    EXPECT_EQ(copy.engine.summary().search_count, 0u);
    copy.ok("search-forward-incremental", {"=o.d"});
    // "o.d" does not occur literally in the text, so the one match on "old" shows that the
    // incremental argument was read as an expression.
    EXPECT_EQ(copy.engine.summary().search_count, 1u) << "a text that looks like an expression is one";
}

// C-r typed in copy mode with emacs keys: the prompt sends "=" when it
// opens, "=" and the text after each change, "-" and the text for C-r
// again and "+" and the text for C-s.
TEST(CopyModeSearch, IncrementalSearchAsThePromptDrivesIt) {
    CopyModeHarness copy(fed_screen(20, 5, "foo one\r\nfood two\r\nfool three\r\n$ "));
    copy.place(3, 0);
    struct Step {
        const char* argument;
        CopyPosition cursor;
        const char* why;
    };
    const std::vector<Step> steps{
        {"=", {3, 0}, "the prompt opens: nothing moves"},
        {"=f", {2, 0}, "the nearest match above"},
        {"=fo", {2, 1}, "emacs keys: the cursor on the last character"},
        {"=foo", {2, 2}, "a longer text stays on the match"},
        {"=food", {1, 3}, "until it no longer matches there"},
        {"=foo", {2, 2}, "a shorter text comes back to it"},
        {"-foo", {1, 2}, "C-r: the match before"},
        {"-foo", {0, 2}, ""},
        {"=fo", {0, 1}, "typing goes on from the match it reached"},
        {"+fo", {1, 1}, "C-s: the match after"},
        {"=fooz", {1, 1}, "no match: the cursor stays"},
    };
    for (const Step& step : steps) {
        // The command is the backward one throughout, also for "+fo": only the sign in the
        // argument turns the search around.
        copy.ok("search-backward-incremental", {step.argument});
        EXPECT_EQ(copy.cursor(), step.cursor) << step.argument << ": " << step.why;
    }
    CopyModeHarness forward(fed_screen(20, 5, "$ \r\nfoo one\r\nfood two"));
    forward.place(0, 0);
    forward.ok("search-forward-incremental", {"="});
    forward.ok("search-forward-incremental", {"=fo"});
    EXPECT_EQ(forward.cursor(), (CopyPosition{1, 1})) << "C-s: the nearest match below";
    forward.ok("search-forward-incremental", {"=food"});
    EXPECT_EQ(forward.cursor(), (CopyPosition{2, 3}));
}

// The text offers 1100 * 100 = 110000 matches, more than the limit, so the count must stop exactly
// at the limit and be marked as partial.
TEST(CopyModeSearch, MatchesStopAtTheBound) {
    // 1100 lines of 100 columns: "." matches every cell.
    std::string text;
    for (int n = 0; n < 1100; ++n) text += std::string(100, 'a') + (n + 1 < 1100 ? "\r\n" : "");
    CopyModeHarness copy(fed_screen(100, 24, text, 2000));
    copy.ok("search-forward", {"."});
    const CopyModeSummary summary = copy.engine.summary();
    EXPECT_EQ(summary.search_count, copy_search::kMaxSearchMatches);
    EXPECT_TRUE(summary.search_count_partial);
    // Moving on must also work while the list is cut short. Only the command's success is checked,
    // not where it lands.
    copy.ok("search-again");
    // A full line is now one match, which gives 1100, below the limit. The count must be exact
    // again and the partial mark gone, which also shows that all lines were still held.
    copy.ok("search-forward", {"a{100}"});
    EXPECT_EQ(copy.engine.summary().search_count, 1100u);
    EXPECT_FALSE(copy.engine.summary().search_count_partial);
}

TEST(CopyModeSearch, SearchesReachTheHistory) {
    CopyModeHarness copy(fed_screen(20, 5, numbered_lines(300)));
    copy.ok("search-backward", {"line 7 "});
    EXPECT_EQ(copy.cursor(), (CopyPosition{7, 6}));
    // The match lies far above the last 5 rows, so the view has to scroll to show it, and here the
    // found line becomes the top row.
    EXPECT_EQ(copy.data().top_line, 7u);
}

// Jumps look for one character on the cursor's line and leave the cursor alone when there is none.
// The plain kinds land on the character, the "to" kinds one cell short of it on the side they come
// from: from 0, c at 2 gives 1; from 5, a at 3 gives 4.
TEST(CopyModeJumps, JumpsWithinTheLine) {
    struct Case {
        const char* command;
        const char* character;
        std::uint32_t from;
        std::uint32_t to;
        const char* why;
    };
    // "abcabc xa": a at 0, 3, 8; c at 2, 5.
    const std::vector<Case> cases{
        {"jump-forward", "c", 0, 2, ""},
        {"jump-forward", "c", 2, 5, "not the cursor's own character"},
        {"jump-forward", "q", 0, 0, "not in the line"},
        {"jump-backward", "a", 5, 3, ""},
        {"jump-backward", "x", 2, 2, "only after the cursor"},
        {"jump-to-forward", "c", 0, 1, "just before it"},
        {"jump-to-forward", "b", 0, 0, "right after the cursor: stays"},
        {"jump-to-backward", "a", 5, 4, "just after it"},
        {"jump-forward", "abc", 0, 3, "the first character counts"},
    };
    for (const Case& c : cases) {
        CopyModeHarness copy(fed_screen(20, 4, "abcabc xa"));
        copy.place(0, c.from);
        copy.ok(c.command, {c.character});
        EXPECT_EQ(copy.cursor(), (CopyPosition{0, c.to})) << c.command << " " << c.character << ": " << c.why;
    }
}

// Repeating and reversing use a remembered jump that only a new jump replaces, so jump-reverse can
// be used without changing what jump-again does next.
TEST(CopyModeJumps, AgainAndReverseKeepTheLastJump) {
    CopyModeHarness copy(fed_screen(20, 4, "abcabc xa"));
    copy.ok("jump-again");
    EXPECT_EQ(copy.cursor(), (CopyPosition{0, 9})) << "no jump yet";
    copy.place(0, 0);
    copy.ok("jump-forward", {"a"});
    EXPECT_EQ(copy.cursor(), (CopyPosition{0, 3}));
    copy.ok("jump-again");
    EXPECT_EQ(copy.cursor(), (CopyPosition{0, 8}));
    // The reverse of a forward jump looks backward from column 8 and finds the a at 3, while the
    // remembered kind stays Forward.
    copy.ok("jump-reverse");
    EXPECT_EQ(copy.cursor(), (CopyPosition{0, 3}));
    ASSERT_TRUE(copy.data().last_jump);
    EXPECT_EQ(copy.data().last_jump->kind, CopyJumpKind::Forward);
    // From column 3 this stops at 1, just after the a at 0. Its reverse then looks forward from 1,
    // finds the a at 3 and stops just before it, at 2.
    copy.ok("jump-to-backward", {"a"});
    copy.ok("jump-reverse");
    EXPECT_EQ(copy.cursor(), (CopyPosition{0, 2})) << "to-backward reversed is to-forward";
    EXPECT_EQ(copy.data().last_jump->kind, CopyJumpKind::ToBackward);
}

}  // namespace
}  // namespace zenk::server

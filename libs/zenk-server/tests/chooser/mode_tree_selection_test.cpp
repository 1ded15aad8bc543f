// The chooser's selection, tag, search and scroll operations over small
// hand-made trees, and the ordering of a build into rows.
#include "chooser/mode_tree_selection.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "mode_tree/mode_tree_state.hpp"

namespace zenk::server {
namespace {

namespace sel = mode_tree_selection;

// The fallback from an empty plain line to the key lets flat trees be searched and shown without a
// label of their own. The key is copied into the item rather than moved because that fallback
// reads it again; line and plain_line end up equal.
ModeTreeItem tree_item(std::string key, std::optional<std::string> parent, std::vector<std::string> children,
                       std::string plain = {}) {
    ModeTreeItem item;
    item.key = key;
    item.parent = std::move(parent);
    item.children = std::move(children);
    item.plain_line = plain.empty() ? key : std::move(plain);
    item.line = item.plain_line;
    return item;
}

// a: window 0 (panes 0, 1), window 1 (pane 0); b: window 0 (pane 0).
std::map<std::string, ModeTreeItem> two_sessions() {
    // The labels carry the search cases: "0: VIM", "0: vim" and "1: Vim" differ in case, while
    // "top" and "mutt" each occur in one row only. Changing a label or a child list shifts the
    // expectations of several tests below.
    std::map<std::string, ModeTreeItem> items;
    // The map entry builds its key before its value, so item.key is copied out before the item is
    // moved from.
    auto add = [&](ModeTreeItem item) { items.emplace(item.key, std::move(item)); };
    add(tree_item("session:a", std::nullopt, {"window:a:0", "window:a:1"}, "a: 2 windows"));
    add(tree_item("window:a:0", "session:a", {"pane:a:0:0", "pane:a:0:1"}, "0: VIM"));
    add(tree_item("pane:a:0:0", "window:a:0", {}, "0: vim"));
    add(tree_item("pane:a:0:1", "window:a:0", {}, "1: zsh"));
    add(tree_item("window:a:1", "session:a", {"pane:a:1:0"}, "1: Vim"));
    add(tree_item("pane:a:1:0", "window:a:1", {}, "0: top"));
    add(tree_item("session:b", std::nullopt, {"window:b:0"}, "b: 1 windows"));
    add(tree_item("window:b:0", "session:b", {"pane:b:0:0"}, "0: mail"));
    add(tree_item("pane:b:0:0", "window:b:0", {}, "0: mutt"));
    return items;
}

// The state's expanded set decides which rows are visible, so a build goes stale once an operation
// expands or collapses something. Tests that chain such operations call this again for each step.
ModeTreeBuild build_of(const ModeTreeClientState& state) {
    return mode_tree::finalize(two_sessions(), {"session:a", "session:b"}, state);
}

// Flat rows r0 .. r(n-1).
ModeTreeBuild flat_rows(std::size_t n) {
    std::map<std::string, ModeTreeItem> items;
    // The roots vector sets the row order, not the map, where "r10" sorts before "r2". With it,
    // row i is always "r" plus i, which the scroll arithmetic in the tests relies on, for instance
    // r25 being row 25 of 30.
    std::vector<std::string> roots;
    for (std::size_t i = 0; i < n; ++i) {
        std::string key = "r" + std::to_string(i);
        items.emplace(key, tree_item(key, std::nullopt, {}));
        roots.push_back(key);
    }
    return mode_tree::finalize(std::move(items), std::move(roots), ModeTreeClientState{});
}

TEST(ModeTreeFinalize, OrderFollowsEveryChildAndVisibleOnlyExpandedOnes) {
    ModeTreeClientState state;
    // session:a opens to its two windows, but of those only window:a:1 opens further, so
    // pane:a:1:0 is visible and the panes of window:a:0 are not. The order list holds all nine
    // keys regardless.
    state.expanded = {"session:a", "window:a:1"};
    const ModeTreeBuild build = build_of(state);
    EXPECT_EQ(build.order,
              (std::vector<std::string>{"session:a", "window:a:0", "pane:a:0:0", "pane:a:0:1", "window:a:1",
                                        "pane:a:1:0", "session:b", "window:b:0", "pane:b:0:0"}));
    // window:a:0 is not expanded; b is not either, though its window is.
    state.expanded.insert("window:b:0");
    // Expanding window:b:0 adds no row, because its parent session:b is still collapsed: a row
    // shows only if every ancestor is expanded.
    EXPECT_EQ(build_of(state).visible,
              (std::vector<std::string>{"session:a", "window:a:0", "window:a:1", "pane:a:1:0", "session:b"}));
}

TEST(ModeTreeSelection, MoveSelectionWrapsOnlyOffTheEnds) {
    struct Case {
        const char* reason;
        std::size_t from;
        std::int64_t delta;
        bool wrap;
        std::size_t to;
    };
    // Wrapping needs a selection that already sits on the edge. From row 2, one down gives row 0,
    // but from row 1 ten up stops at row 0 even with wrap on, so a page-sized jump never skips
    // past an end to the other side.
    const Case cases[] = {
        {"one down", 1, 1, true, 2},
        {"down off the last row wraps to the first", 2, 1, true, 0},
        {"up off the first row wraps to the last", 0, -1, true, 2},
        {"ten up without wrap stops at the first", 2, -10, false, 0},
        {"ten down without wrap stops at the last", 0, 10, false, 2},
        {"ten up with wrap from the middle stops at the first", 1, -10, true, 0},
    };
    const ModeTreeBuild build = flat_rows(3);
    for (const Case& c : cases) {
        // Each case gets a fresh state, so neither the selection nor an offset leaks into the next
        // one; the build is const and can be shared.
        ModeTreeClientState state;
        state.selected = build.visible[c.from];
        sel::move_selection(state, build, c.delta, c.wrap);
        EXPECT_EQ(state.selected, build.visible[c.to]) << c.reason;
    }
}

// An unset selection and a key that is no longer in the build take the same path: there is no row
// to count from, so the delta is dropped.
TEST(ModeTreeSelection, MoveWithoutSelectionOrWithALostOneSelectsTheFirstRow) {
    const ModeTreeBuild build = flat_rows(3);
    for (std::optional<std::string> selected : {std::optional<std::string>{}, std::optional<std::string>{"gone"}}) {
        ModeTreeClientState state;
        state.selected = selected;
        // Nonzero offsets make the reset observable. The result is r0 and not r1, which shows that
        // the delta of 1 was not applied after falling back to the first row.
        state.scroll_offset = 2;
        state.preview_offset = 4;
        sel::move_selection(state, build, 1, true);
        EXPECT_EQ(state.selected, "r0");
        EXPECT_EQ(state.scroll_offset, 0u);
        EXPECT_EQ(state.preview_offset, 0u);
    }
    ModeTreeClientState empty_state;
    // With no rows there is nothing to fall back to, so the stale key has to be cleared rather
    // than left pointing at a missing row.
    empty_state.selected = "r1";
    sel::move_selection(empty_state, flat_rows(0), 1, true);
    EXPECT_FALSE(empty_state.selected);
}

TEST(ModeTreeSelection, ScrollIntoViewFollowsTheSelection) {
    const ModeTreeBuild build = flat_rows(10);
    ModeTreeClientState state;
    // Five rows are shown at a time. Moving to r7 needs offset 7 - 5 + 1 = 3, which puts it on the
    // bottom line; moving back up to r2, above that window, pulls the offset to 2, which puts it
    // on the top line.
    state.list_height = 5;
    state.selected = "r0";
    sel::move_selection(state, build, 7, false);
    EXPECT_EQ(state.selected, "r7");
    EXPECT_EQ(state.scroll_offset, 3u);
    sel::move_selection(state, build, -5, false);
    EXPECT_EQ(state.selected, "r2");
    EXPECT_EQ(state.scroll_offset, 2u);
    // A moved selection resets the preview; the same row keeps it.
    state.preview_offset = 3;
    // From r2, ten up is cut to r0, which is a real move and clears the preview offset of 3. The
    // next call is already at r0 and leaves the offset at 0.
    sel::move_selection(state, build, -10, false);
    sel::move_selection(state, build, -1, false);
    EXPECT_EQ(state.preview_offset, 0u);
    state.preview_offset = 3;
    // Still on r0 without wrap, so the selection cannot change and the preview offset survives.
    sel::move_selection(state, build, -1, false);
    EXPECT_EQ(state.preview_offset, 3u);
    // select_edge resets it even when the selection stays.
    sel::select_edge(state, build, false);
    EXPECT_EQ(state.preview_offset, 0u);
    // The last argument picks the end: false is the first row, true the last. For r9 in a list of
    // 5 the offset becomes 9 - 5 + 1 = 5.
    sel::select_edge(state, build, true);
    EXPECT_EQ(state.selected, "r9");
    EXPECT_EQ(state.scroll_offset, 5u);
}

TEST(ModeTreeSelection, RightExpandsThenDescendsAndLeftClimbsThenCollapses) {
    ModeTreeClientState state;
    state.expanded = {"session:a"};
    state.selected = "window:a:0";
    // The first call on a collapsed row only expands it and keeps the selection; a second call, on
    // a build that includes the new rows, steps to the first child. The collapsing calls below
    // mirror this: from a pane to its window, then closing the window in place.
    sel::expand_or_child(state, build_of(state));
    EXPECT_EQ(state.selected, "window:a:0");
    EXPECT_TRUE(state.expanded.contains("window:a:0"));
    sel::expand_or_child(state, build_of(state));
    EXPECT_EQ(state.selected, "pane:a:0:0");
    sel::collapse_or_parent(state, build_of(state));
    EXPECT_EQ(state.selected, "window:a:0");
    sel::collapse_or_parent(state, build_of(state));
    EXPECT_EQ(state.selected, "window:a:0");
    EXPECT_FALSE(state.expanded.contains("window:a:0"));
    // A pane has nothing to expand.
    state.selected = "pane:a:1:0";
    // By now window:a:0 has been collapsed again, so session:a is the one key left. Adding the
    // pane's own key to the set would break this check.
    sel::expand_or_child(state, build_of(state));
    EXPECT_EQ(state.expanded, (std::set<std::string>{"session:a"}));
}

TEST(ModeTreeSelection, TagsNeverNestAndToggleBack) {
    ModeTreeClientState state;
    // Starts with an ancestor of the row to be tagged and with a pane from the other session, so
    // the test can tell removal along one branch from clearing every tag.
    state.tagged = {"session:a", "pane:b:0:0"};
    state.selected = "window:a:0";
    sel::toggle_tag(state, build_of(state));
    EXPECT_EQ(state.tagged, (std::set<std::string>{"pane:b:0:0", "window:a:0"}))
        << "tagging a window untags its session";
    // A pane is added two levels below session:a, next to the already tagged window:a:0 one level
    // below, so tagging the session has to drop descendants at any depth and not just direct
    // children.
    state.tagged.insert("pane:a:1:0");
    state.selected = "session:a";
    sel::toggle_tag(state, build_of(state));
    EXPECT_EQ(state.tagged, (std::set<std::string>{"pane:b:0:0", "session:a"}))
        << "tagging the session untags its windows and panes";
    // Untagging removes just the session's key. The window and pane tags dropped by the previous
    // toggle do not come back.
    sel::toggle_tag(state, build_of(state));
    EXPECT_EQ(state.tagged, (std::set<std::string>{"pane:b:0:0"})) << "a second toggle untags";
}

TEST(ModeTreeSelection, GroupsAreNotTaggedButTheirChildrenAre) {
    std::map<std::string, ModeTreeItem> items;
    ModeTreeItem group = tree_item("customize:server", std::nullopt, {"customize:server:a", "customize:server:b"});
    // The flag, not the presence of children, makes a row untaggable: the sessions in the other
    // tests have children too and accept a tag.
    group.is_group = true;
    items.emplace(group.key, group);
    items.emplace("customize:server:a", tree_item("customize:server:a", "customize:server", {}));
    items.emplace("customize:server:b", tree_item("customize:server:b", "customize:server", {}));
    items.emplace("flat", tree_item("flat", std::nullopt, {}));
    ModeTreeClientState state;
    const ModeTreeBuild build = mode_tree::finalize(items, {"customize:server", "flat"}, state);
    state.selected = "customize:server";
    sel::toggle_tag(state, build);
    EXPECT_TRUE(state.tagged.empty());
    // tag_all looks through the group at the root and tags its two children instead, while the
    // plain root "flat" is tagged itself.
    sel::tag_all(state, build);
    EXPECT_EQ(state.tagged, (std::set<std::string>{"customize:server:a", "customize:server:b", "flat"}));
    // In a tree every root is an item: tag_all tags the sessions only.
    ModeTreeClientState tree_state;
    // Windows and panes stay untagged, which also keeps the rule that no tagged row lies under
    // another tagged row.
    sel::tag_all(tree_state, build_of(tree_state));
    EXPECT_EQ(tree_state.tagged, (std::set<std::string>{"session:a", "session:b"}));
}

TEST(ModeTreeSelection, SearchCaseRule) {
    struct Case {
        const char* reason;
        const char* text;
        const char* from;
        ModeTreeSearchDirection direction;
        bool reverse;
        const char* expect;
    };
    // "Vim" passes over "0: VIM" and "0: vim" and reaches "1: Vim". The reversed "vim" search
    // starts at window:a:1, passes "1: zsh" and stops at "0: vim". When the walk finds only the
    // starting row, as with "top", that row still counts as a match.
    const Case cases[] = {
        {"lower-case text ignores case: VIM matches vim", "vim", "session:a", ModeTreeSearchDirection::Down, false,
         "window:a:0"},
        {"an upper-case letter makes it exact", "Vim", "session:a", ModeTreeSearchDirection::Down, false, "window:a:1"},
        {"up walks backwards and wraps", "mutt", "session:a", ModeTreeSearchDirection::Up, false, "pane:b:0:0"},
        {"reverse flips the stored direction", "vim", "window:a:1", ModeTreeSearchDirection::Down, true, "pane:a:0:0"},
        {"the only match is the selection itself", "top", "pane:a:1:0", ModeTreeSearchDirection::Down, false,
         "pane:a:1:0"},
        {"no match leaves the selection", "nothing", "session:b", ModeTreeSearchDirection::Down, false, "session:b"},
    };
    for (const Case& c : cases) {
        // Nothing is expanded here, so just the two sessions are visible. Most of the expected
        // matches are hidden rows, which means the search has to walk the full order and not the
        // visible list.
        ModeTreeClientState state;
        state.search = ModeTreeSearch{c.text, c.direction};
        state.selected = c.from;
        sel::repeat_search(state, build_of(state), c.reverse);
        EXPECT_EQ(state.selected, c.expect) << c.reason;
    }
}

TEST(ModeTreeSelection, SearchExpandsTheMatchAncestorsAndScrollsToIt) {
    ModeTreeClientState state;
    state.search = ModeTreeSearch{"mutt", ModeTreeSearchDirection::Down};
    state.selected = "session:a";
    // Two lines are fewer than the four rows visible after expansion, so the match cannot be in
    // view without scrolling.
    state.list_height = 2;
    state.preview_offset = 5;
    // The build passed in was made with everything collapsed and lists only the two sessions as
    // visible. The expected offset counts the rows that appear once session:b and window:b:0 are
    // expanded, so the old visible list is not enough to compute it.
    sel::repeat_search(state, build_of(state), false);
    EXPECT_EQ(state.selected, "pane:b:0:0");
    EXPECT_EQ(state.expanded, (std::set<std::string>{"session:b", "window:b:0"}));
    EXPECT_EQ(state.preview_offset, 0u);
    // Visible: a, b, b:0, b:0:0 → row 3 shown in a list of 2 from row 2.
    EXPECT_EQ(state.scroll_offset, 2u);
}

TEST(ModeTreeSelection, CycleSortWalksTheCycle) {
    struct Case {
        const char* reason;
        ModeTreeKind kind;
        ModeTreeSortKey from;
        ModeTreeSortKey to;
    };
    using K = ModeTreeSortKey;
    // A key that is not in the cycle is treated as if the first entry were current, so the step
    // lands on the second: Tree starts with Index, and both None and Size lead to Name. An empty
    // cycle leaves the key as it was.
    const Case cases[] = {
        {"creation to name", ModeTreeKind::Buffer, K::Creation, K::Name},
        {"name to size", ModeTreeKind::Buffer, K::Name, K::Size},
        {"size wraps to creation", ModeTreeKind::Buffer, K::Size, K::Creation},
        {"none starts at the second entry", ModeTreeKind::Tree, K::None, K::Name},
        {"a key outside the cycle starts at the second entry", ModeTreeKind::Tree, K::Size, K::Name},
        {"activity wraps to index", ModeTreeKind::Tree, K::Activity, K::Index},
        {"customize has no cycle", ModeTreeKind::Customize, K::None, K::None},
    };
    for (const Case& c : cases) {
        ModeTreeClientState state;
        state.sort_cycle = mode_tree::default_order_seq(c.kind);
        state.sort_key = c.from;
        state.scroll_offset = 4;
        // cycle_sort receives no build, so it cannot check this key against any row; it has to
        // leave the selection alone.
        state.selected = "kept";
        mode_tree_selection::cycle_sort(state);
        EXPECT_EQ(state.sort_key, c.to) << c.reason;
        EXPECT_EQ(state.selected, "kept") << c.reason;
    }
    ModeTreeClientState single;
    // With one entry there is no second one to start at. The step must come round to index 0
    // instead of reading past the end.
    single.sort_cycle = {K::Name};
    mode_tree_selection::cycle_sort(single);
    EXPECT_EQ(single.sort_key, K::Name);
}

TEST(ModeTreeSelection, ClampScroll) {
    const ModeTreeBuild build = flat_rows(4);
    ModeTreeClientState state;
    // Four rows have indexes 0 to 3, so 9 is cut to 3. No selection is set yet, which isolates the
    // clamp from the step that follows, where r1 lies above offset 3 and pulls it to 1.
    state.scroll_offset = 9;
    sel::clamp_scroll(state, build);
    EXPECT_EQ(state.scroll_offset, 3u);
    state.selected = "r1";
    sel::clamp_scroll(state, build);
    EXPECT_EQ(state.scroll_offset, 1u);
    // It never moves down to a selection below the window.
    state.scroll_offset = 0;
    state.selected = "r3";
    sel::clamp_scroll(state, build);
    EXPECT_EQ(state.scroll_offset, 0u);
    state.scroll_offset = 2;
    // With zero rows there is no last index to clamp to, so the offset has to become 0 without
    // computing 0 - 1 on an unsigned value.
    sel::clamp_scroll(state, flat_rows(0));
    EXPECT_EQ(state.scroll_offset, 0u);
}

TEST(ModeTreeSelection, SelectedItemsAreTagsInKeyOrderElseTheSelection) {
    ModeTreeClientState state;
    state.selected = "pane:a:1:0";
    // The "gone" tag has no item in the build and is skipped. As long as one tag still resolves,
    // the selected pane is left out of the result.
    state.tagged = {"window:b:0", "session:a", "gone"};
    const ModeTreeBuild build = build_of(state);
    std::vector<std::string> keys;
    for (const ModeTreeItem* item : sel::selected_items(state, build)) keys.push_back(item->key);
    EXPECT_EQ(keys, (std::vector<std::string>{"session:a", "window:b:0"}));
    // When no tag resolves, the result is the same as with no tags at all: the selected row alone.
    // Tags do not affect the rows, so the earlier build can be reused.
    state.tagged = {"gone"};
    keys.clear();
    for (const ModeTreeItem* item : sel::selected_items(state, build)) keys.push_back(item->key);
    EXPECT_EQ(keys, (std::vector<std::string>{"pane:a:1:0"}));
}

TEST(ModeTreeSelection, KillQuestions) {
    std::map<std::string, ModeTreeItem> items;
    auto add = [&](std::string key, ModeTreeAction action) {
        ModeTreeItem item = tree_item(key, std::nullopt, {});
        item.action = std::move(action);
        items.emplace(key, std::move(item));
    };
    // The numbers differ on purpose within the action: the pane question shows the third argument,
    // 1, and not the fourth, 7, which target_string prints after the percent sign.
    add("pane", ModeTreeAction::tree("a", 2, 1, 7));
    add("window", ModeTreeAction::tree("a", 2));
    add("session", ModeTreeAction::tree("work"));
    add("buffer", ModeTreeAction::for_buffer("b0"));
    const ModeTreeBuild build = mode_tree::finalize(items, {"pane", "window", "session", "buffer"}, {});
    struct Case {
        const char* selected;
        std::optional<std::string> question;
    };
    // A question exists for rows that stand for a pane, window or session. A buffer row and a key
    // missing from the build both give no question.
    const Case cases[] = {{"pane", "Kill pane 1? "},
                          {"window", "Kill window 2? "},
                          {"session", "Kill session work? "},
                          {"buffer", std::nullopt},
                          {"gone", std::nullopt}};
    for (const Case& c : cases) {
        ModeTreeClientState state;
        state.selected = c.selected;
        EXPECT_EQ(sel::current_tree_kill_prompt(state, build), c.question) << c.selected;
    }
    ModeTreeClientState state;
    EXPECT_EQ(sel::tagged_tree_kill_prompt(state), std::nullopt);
    // The tagged prompt takes no build, so it counts the keys in the set as they are. Three tags
    // give "Kill 3 tagged?" although one has no row; an empty set gives no prompt.
    state.tagged = {"pane", "window", "absent from the build"};
    EXPECT_EQ(sel::tagged_tree_kill_prompt(state), "Kill 3 tagged? ");
}

TEST(ModeTreeAction, TargetStrings) {
    EXPECT_EQ(ModeTreeAction::tree("a").target_string(), "=a:");
    EXPECT_EQ(ModeTreeAction::tree("a", 3).target_string(), "=a:3.");
    EXPECT_EQ(ModeTreeAction::tree("a", 3, 1, 12).target_string(), "=a:3.%12");
    // The pane part is written from the fourth argument alone. A pane index without it gives %0,
    // and the index 1 does not appear in the string in either pane case.
    EXPECT_EQ(ModeTreeAction::tree("a", 3, 1).target_string(), "=a:3.%0");
    EXPECT_EQ(ModeTreeAction::for_buffer("b0").target_string(), "b0");
    EXPECT_EQ(ModeTreeAction::for_client(4242).target_string(), "4242");
    EXPECT_EQ(ModeTreeAction{}.target_string(), std::nullopt);
}

TEST(ModeTreeFilter, FormatResultAndCaseFreeText) {
    struct Case {
        const char* reason;
        std::optional<std::string> text;
        std::optional<std::string> result;
        bool passes;
    };
    // The format result fails only when it is empty or exactly "0"; "00" passes because the
    // comparison is on text, not on a number. No result at all means no format filter, which is
    // different from an empty one.
    const Case cases[] = {
        {"no filters", std::nullopt, std::nullopt, true},
        {"a format expanding to empty fails", std::nullopt, "", false},
        {"a format expanding to 0 fails", std::nullopt, "0", false},
        {"a format expanding to 00 passes", std::nullopt, "00", true},
        {"text matches case-free", "VIM", std::nullopt, true},
        {"text that is absent fails", "emacs", std::nullopt, false},
        {"an empty text passes", "", std::nullopt, true},
        {"both must hold", "vim", "0", false},
    };
    for (const Case& c : cases) {
        ModeTreeClientState state;
        state.filter_text = c.text;
        // Unlike the search, the text filter ignores case even when it contains capitals: "VIM"
        // matches "0: vim*".
        EXPECT_EQ(mode_tree::matches_filter(state, "0: vim*", c.result), c.passes) << c.reason;
    }
}

TEST(ModeTreeLayout, ListHeight) {
    struct Case {
        const char* reason;
        std::size_t area;
        std::size_t rows;
        ModeTreePreview preview;
        std::size_t expect;
    };
    // The Normal heights fit whole thirds: 23 / 3 = 7, doubled is 14, and 39 gives 26. If that
    // exceeds the row count, half the area is used, 39 / 2 = 19. An area of 12 would give 8 and
    // takes all 12 instead. The Big heights fit a quarter, limited to the rows but at least 2: 10
    // / 4 = 2. With area 3 that would leave 1 line of preview, so the list takes all 3.
    const Case cases[] = {
        {"80x24 with status, 30 rows", 23, 30, ModeTreePreview::Normal, 14},
        {"40 rows, 5 rows of list: half the area", 39, 5, ModeTreePreview::Normal, 19},
        {"40 rows, 30 rows of list", 39, 30, ModeTreePreview::Normal, 26},
        {"small areas take every row", 12, 30, ModeTreePreview::Normal, 12},
        {"11-row window, big preview", 10, 30, ModeTreePreview::Big, 2},
        {"big preview never below 2 rows", 23, 1, ModeTreePreview::Big, 2},
        {"big preview at most the rows", 40, 3, ModeTreePreview::Big, 3},
        {"no preview", 23, 3, ModeTreePreview::Off, 23},
        {"a preview under 2 rows takes the whole area", 3, 30, ModeTreePreview::Big, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(mode_tree::list_height(c.area, c.rows, c.preview), c.expect) << c.reason;
}

TEST(ModeTreeLayout, SettleKeepsAKnownSelectionAndFallsBackForALostOne) {
    ModeTreeClientState state;
    state.expanded = {"session:a", "window:a:0"};
    state.selected = "pane:b:0:0";  // hidden but in the build: it stays
    mode_tree::settle_after_build(state, build_of(state), std::string("window:a:1"), 23);
    EXPECT_EQ(state.selected, "pane:b:0:0");
    // Only a key missing from the build triggers the fallback, here window:a:1. The scroll offset
    // left from the lost row is dropped, and the new row fits in the 11 lines from the top: two
    // thirds would be 14, more than there are rows, so the height is 23 / 2 = 11.
    state.selected = "gone";
    state.scroll_offset = 3;
    mode_tree::settle_after_build(state, build_of(state), std::string("window:a:1"), 23);
    EXPECT_EQ(state.selected, "window:a:1");
    EXPECT_EQ(state.scroll_offset, 0u);
    EXPECT_EQ(state.list_height, 11u) << "7 rows: half the area";
    state.selected = "gone";
    // Without a fallback key the first row is taken. Without an area the height from the earlier
    // call has to survive, since there is nothing to compute a new one from.
    mode_tree::settle_after_build(state, build_of(state), std::nullopt, std::nullopt);
    EXPECT_EQ(state.selected, "session:a");
    EXPECT_EQ(state.list_height, 11u) << "no area: the height stays";
    mode_tree::settle_after_build(state, flat_rows(0), std::nullopt, 23);
    EXPECT_FALSE(state.selected);
}

TEST(ModeTreeLayout, SettleScrollsTheSelectionIntoView) {
    ModeTreeClientState state;
    state.selected = "r25";
    // An area of 23 with 30 rows gives 14 lines. Row 25 then needs offset 25 - 14 + 1 = 12 to sit
    // on the bottom line, so the height must be settled before the scroll offset.
    mode_tree::settle_after_build(state, flat_rows(30), std::nullopt, 23);
    EXPECT_EQ(state.list_height, 14u);
    EXPECT_EQ(state.scroll_offset, 12u);
    // Offset 40 is past the end and is cut to the last row, 29. The selected r29 is then already
    // in view on the top line, so the offset is not pulled back to 29 - 14 + 1 = 16.
    state.scroll_offset = 40;
    state.selected = "r29";
    mode_tree::settle_after_build(state, flat_rows(30), std::nullopt, 23);
    EXPECT_EQ(state.scroll_offset, 29u);
}

}  // namespace
}  // namespace zenk::server

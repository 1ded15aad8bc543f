// Building a chooser's rows from a server state: filters that keep a pane's
// ancestors, sort orders, time formats in rows, the rebuild without a text
// filter that matched nothing, rows whose texts are left for the drawing,
// buffer rows, client rows and the default selection.
#include "chooser/mode_tree_build.hpp"

#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "chooser/mode_tree_render.hpp"
#include "state/server_state.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/core/window/window.hpp"
#include "zenk/types/terminal_size_limit.hpp"

namespace zenk::server {
namespace {

// Builds small server states by hand, runs the chooser's row builder on them and compares the
// keys, order, texts and preview lines that come out. Most tree tests share one state of two
// sessions and one chooser with a short row format, then change a single filter, sort or level.
// The per-kind builders take the chooser as const, while rebuild may write to it, for example to
// set the selected row. Where two builds are compared, each therefore needs its own copy of the
// chooser. Session names must be valid, since the result of make is dereferenced unchecked.
proto::SessionName build_session_name(std::string_view text) { return *proto::SessionName::make(text); }

// a: window 0 with panes 0 and 1, window 1 with pane 0; b: window 0.
ServerState build_two_sessions() {
    ServerState state;
    // Both sessions start with one window at index 0, because the base index passed is 0. The keys
    // expected in the tests, such as "window:a:0", depend on it.
    for (const char* name : {"a", "b"}) {
        EXPECT_TRUE(state.sessions.create_session_with_base_index(build_session_name(name), {80, 24}, 0));
    }
    core::Session& a = *state.sessions.session_mut(build_session_name("a"));
    // The new pane gets index 1 in window 0 and becomes the active pane, which the default
    // selection test relies on. Its id comes from the server's own counter, so tests read the id
    // back instead of writing a number.
    EXPECT_TRUE(a.split_pane_in_window_with_id_and_direction_before(0, 0, state.sessions.take_pane_id(),
                                                                    core::Orientation::LeftRight, false));
    EXPECT_TRUE(a.create_window_at_or_above_with_pane_id({80, 24}, 1, state.sessions.take_pane_id()));
    // Equal names make a tie in the name sort, so SortOrders can see that the index decides
    // between the two windows.
    a.window_at_mut(0)->name = "same";
    a.window_at_mut(1)->name = "same";
    return state;
}

ModeTreeClientState build_chooser(ModeTreeKind kind = ModeTreeKind::Tree) {
    ModeTreeLaunch launch;
    launch.kind = kind;
    ModeTreeClientState chooser = mode_tree::state_for_launch(launch, build_session_name("a"));
    // A row is its own label followed by this format, so pane 1 of session a reads "1: a". Tests
    // of the default texts reset the format first.
    chooser.row_format = "#{session_name}";
    return chooser;
}

TEST(ModeTreeBuild, AFilterKeepsAMatchingPaneWithItsAncestors) {
    const ServerState state = build_two_sessions();
    ModeTreeClientState chooser = build_chooser();
    // Only pane 1 of window a:0 passes. Window a:1 and session b hold just a pane 0, so they drop
    // out together with their panes.
    chooser.filter_format = "#{==:#{pane_index},1}";
    const ModeTreeBuild build = mode_tree_build::build_tree_items(chooser, state, {});
    std::vector<std::string> keys;
    for (const auto& [key, item] : build.items) keys.push_back(key);
    // The items come out in alphabetical order of their keys, not in tree order, which is why the
    // pane stands before its session.
    EXPECT_EQ(keys, (std::vector<std::string>{"pane:a:0:1", "session:a", "window:a:0"}));
    EXPECT_EQ(build.items.at("session:a").children, (std::vector<std::string>{"window:a:0"}));
    EXPECT_EQ(build.items.at("pane:a:0:1").line, "1: a");
    const ModeTreeAction& action = build.items.at("pane:a:0:1").action;
    // The action names the same pane in two ways: the target string carries the pane's id after
    // "%", while the current target uses its index, here 1.
    EXPECT_EQ(action.target_string(), "=a:0.%" + std::to_string(*action.pane_id));
    EXPECT_EQ(action.current_target(), proto::Target::parse("a:0.1").value());
}

TEST(ModeTreeBuild, SortOrders) {
    const ServerState state = build_two_sessions();
    ModeTreeClientState chooser = build_chooser();
    chooser.sort_key = ModeTreeSortKey::Name;
    // Reversing by name swaps the sessions but neither the two windows of equal name nor the
    // panes.
    chooser.reversed = true;
    ModeTreeBuild build = mode_tree_build::build_tree_items(chooser, state, {});
    EXPECT_EQ(build.roots, (std::vector<std::string>{"session:b", "session:a"}));
    EXPECT_EQ(build.items.at("session:a").children, (std::vector<std::string>{"window:a:0", "window:a:1"}))
        << "windows of one name keep their index order";
    EXPECT_EQ(build.items.at("window:a:0").children, (std::vector<std::string>{"pane:a:0:0", "pane:a:0:1"}));
    // The chooser is still reversed from above, so only the sort key differs between the two
    // builds.
    chooser.sort_key = ModeTreeSortKey::Index;
    build = mode_tree_build::build_tree_items(chooser, state, {});
    EXPECT_EQ(build.roots, (std::vector<std::string>{"session:b", "session:a"}));
    EXPECT_EQ(build.items.at("window:a:0").children, (std::vector<std::string>{"pane:a:0:1", "pane:a:0:0"}))
        << "panes go highest first only by index reversed";
}

TEST(ModeTreeBuild, TimeFormatsShowInTheLineButNotInThePlainLine) {
    const ServerState state = build_two_sessions();
    ModeTreeClientState chooser = build_chooser();
    chooser.row_format = "#{session_name} %H";
    const ModeTreeBuild build = mode_tree_build::build_tree_items(chooser, state, {});
    const ModeTreeItem& a = build.items.at("session:a");
    // The plain line keeps "%H" as written, so it does not change with the clock.
    EXPECT_EQ(a.plain_line, "a: a %H");
    // The hour depends on when the test runs, so the test checks only that the text was expanded
    // and, below, that its start is unchanged.
    EXPECT_NE(a.line, a.plain_line);
    EXPECT_TRUE(a.line.starts_with("a: a ")) << a.line;
}

TEST(ModeTreeBuild, ATextFilterMatchingNothingShowsEveryRow) {
    const ServerState state = build_two_sessions();
    ModeTreeClientState chooser = build_chooser();
    chooser.filter_text = "zzz";
    // Nothing contains "zzz", so the rows come back as if there were no text filter, with
    // no_matches set to tell this apart from a real match. The chooser keeps its filter text.
    const ModeTreeBuild build = mode_tree_build::rebuild(chooser, state, {}, {}, 7, std::time(nullptr));
    EXPECT_TRUE(build.no_matches);
    EXPECT_EQ(build.roots.size(), 2u);
    EXPECT_EQ(chooser.filter_text, "zzz");
    // A format filter that keeps nothing leaves nothing.
    chooser.filter_text.reset();
    // "0" is false for every pane, so no pane is left to keep an ancestor. Only the text filter
    // has the fallback to all rows, hence no_matches stays false and no row is selected.
    chooser.filter_format = "0";
    const ModeTreeBuild empty = mode_tree_build::rebuild(chooser, state, {}, {}, 7, std::time(nullptr));
    EXPECT_TRUE(empty.visible.empty());
    EXPECT_FALSE(empty.no_matches);
    EXPECT_FALSE(chooser.selected);
}

TEST(ModeTreeBuild, RowsLeftForLaterGetTheTextsOfAWholeBuildAndDrawTheSame) {
    const ServerState state = build_two_sessions();
    struct Case {
        const char* name;
        // No value and an empty string are different cases here: the first means the default
        // format, the second a format that gives no text.
        std::optional<std::string> row_format;
        std::optional<std::string> filter_format;
        std::optional<std::string> filter_text;
    };
    const std::vector<Case> cases{
        {"default row format", std::nullopt, std::nullopt, std::nullopt},
        {"own row format", "#{session_name} #{window_index}", std::nullopt, std::nullopt},
        {"empty row format: the default names", "", std::nullopt, std::nullopt},
        {"format filter", std::nullopt, "#{==:#{pane_index},1}", std::nullopt},
        {"text filter", "#{session_name}", std::nullopt, "b"},
    };
    for (const Case& c : cases) {
        ModeTreeClientState chooser = build_chooser();
        chooser.row_format = c.row_format;
        chooser.filter_format = c.filter_format;
        chooser.filter_text = c.filter_text;
        for (const auto& key : {"session:a", "session:b", "window:a:0"}) chooser.expanded.insert(key);
        // The copy has to be taken before either rebuild, because rebuild may change the chooser.
        // Both builds then start from equal input, and the choosers can be compared afterwards.
        ModeTreeClientState whole_chooser = chooser;
        const ModeTreeBuild whole =
            mode_tree_build::rebuild(whole_chooser, state, {}, {}, 7, 0, mode_tree_build::RowTexts::All);
        ModeTreeBuild later = mode_tree_build::rebuild(chooser, state, {}, {}, 7, 0, mode_tree_build::RowTexts::Later);
        EXPECT_EQ(later.visible, whole.visible) << c.name;
        EXPECT_EQ(later.order, whole.order) << c.name;
        EXPECT_EQ(chooser, whole_chooser) << c.name;
        // The text filter reads every row's text: nothing is left.
        EXPECT_EQ(later.items.begin()->second.texts_pending, !c.filter_text) << c.name;

        // Only the rows that will be drawn get their texts at this point. The overlay must still
        // equal the one from the whole build, so drawing may not depend on a row outside this
        // list.
        mode_tree_build::complete_texts(later, chooser, state, {}, mode_tree_render::drawn_rows(state, chooser, later));
        EXPECT_EQ(mode_tree_render::render_mode_tree_overlay(state, chooser, later),
                  mode_tree_render::render_mode_tree_overlay(state, whole_chooser, whole))
            << c.name;
        // This second call also covers rows completed above, so completing a row twice must leave
        // its text as it was. The order has to name collapsed rows too, since the loop expects no
        // pending item at all.
        mode_tree_build::complete_texts(later, chooser, state, {}, later.order);
        for (const auto& [key, item] : whole.items) {
            const ModeTreeItem& completed = later.items.at(key);
            EXPECT_FALSE(completed.texts_pending) << c.name << " " << key;
            EXPECT_EQ(completed.line, item.line) << c.name << " " << key;
            EXPECT_EQ(completed.plain_line, item.plain_line) << c.name << " " << key;
        }
    }
}

TEST(ModeTreeBuild, DefaultSelectionFollowsTheTreeLevel) {
    const ServerState state = build_two_sessions();
    struct Case {
        ModeTreeLevel level;
        const char* expect;
    };
    // The pane the split made is the active one.
    ASSERT_EQ(state.sessions.session(build_session_name("a"))->active_pane_index(), 1u);
    // Window 0 is expected although window 1 was made later, so creating a window here does not
    // make it the current one.
    for (const Case& c : {Case{ModeTreeLevel::Sessions, "session:a"}, Case{ModeTreeLevel::Windows, "window:a:0"},
                          Case{ModeTreeLevel::Panes, "pane:a:0:1"}}) {
        ModeTreeClientState chooser = build_chooser();
        chooser.tree_level = c.level;
        // Both ancestors of the expected pane are open, so its row is visible and can be selected.
        chooser.expanded = {"session:a", "window:a:0"};
        mode_tree_build::rebuild(chooser, state, {}, {}, 7, std::time(nullptr));
        EXPECT_EQ(chooser.selected, c.expect);
    }
}

TEST(ModeTreeBuild, BufferRows) {
    ServerState state;
    ASSERT_TRUE(state.buffers.set(std::string("b0"), "hello", 0));
    ASSERT_TRUE(state.buffers.set(std::string("b1"), "one\ntwo\n", 0));
    ModeTreeClientState chooser = build_chooser(ModeTreeKind::Buffer);
    chooser.row_format.reset();
    ModeTreeBuild build = mode_tree_build::build_buffer_items(chooser, state);
    EXPECT_EQ(build.roots, (std::vector<std::string>{"buffer:b0", "buffer:b1"}));
    EXPECT_EQ(build.items.at("buffer:b0").line, "b0: hello");
    // The final line feed ends "two" and leaves one empty line after it, so two lines of text give
    // three preview lines.
    EXPECT_EQ(build.items.at("buffer:b1").preview_lines, (std::vector<std::string>{"one", "two", ""}));
    // This format expands to nothing, because 0 picks the empty branch. The row then shows the
    // size as well, 5 bytes for "hello", unlike the default row above.
    chooser.row_format = "#{?0,x,}";
    build = mode_tree_build::build_buffer_items(chooser, state);
    EXPECT_EQ(build.items.at("buffer:b0").line, "b0 [5 bytes] hello");
    // Reversed by size puts the larger buffer first: b1 has 8 bytes with its two line feeds, b0
    // has 5.
    chooser.sort_key = ModeTreeSortKey::Size;
    chooser.reversed = true;
    EXPECT_EQ(mode_tree_build::build_buffer_items(chooser, state).roots,
              (std::vector<std::string>{"buffer:b1", "buffer:b0"}));
    // Invalid bytes next to a line feed decode as the whole buffer would.
    ASSERT_TRUE(state.buffers.set(std::string("b2"), "a\xE2\x82\nb\xFF", 0));
    EXPECT_EQ(mode_tree_build::build_buffer_items(chooser, state).items.at("buffer:b2").preview_lines,
              (std::vector<std::string>{"a\uFFFD", "b\uFFFD"}));
    // A buffer longer than any window keeps only the lines a preview can show.
    std::string log;
    for (int i = 0; i < 3000; ++i) log += "line " + std::to_string(i) + "\n";
    ASSERT_TRUE(state.buffers.set(std::string("log"), log, 0));
    // The lines are copied out by value, as the build they come from is a temporary that ends with
    // this statement.
    const std::vector<std::string> shown =
        mode_tree_build::build_buffer_items(chooser, state).items.at("buffer:log").preview_lines;
    ASSERT_EQ(shown.size(), kMaxTerminalRows);
    EXPECT_EQ(shown.front(), "line 0");
    EXPECT_EQ(shown.back(), "line 999");
    // One line longer than any window keeps whole characters enough for the
    // widest window, however many bytes each takes.
    const std::string wide = "\u20ac";
    std::string one_line;
    // Each character takes 3 bytes, so the line has 300000 bytes. A limit counted in bytes instead
    // of characters would keep too little for the widest window.
    for (int i = 0; i < 100000; ++i) one_line += wide;
    ASSERT_TRUE(state.buffers.set(std::string("one"), one_line + "\nnext", 0));
    const std::vector<std::string> cut =
        mode_tree_build::build_buffer_items(chooser, state).items.at("buffer:one").preview_lines;
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_GE(cut[0].size(), std::size_t{kMaxTerminalCols} * wide.size());
    EXPECT_LT(cut[0].size(), one_line.size());
    EXPECT_EQ(cut[0], one_line.substr(0, cut[0].size())) << "cut inside a character";
    // Cutting the long line must not lose the line that follows it.
    EXPECT_EQ(cut[1], "next");
}

TEST(ModeTreeBuild, ClientRows) {
    ServerState state;
    ASSERT_TRUE(state.sessions.create_session_with_base_index(build_session_name("a"), {80, 24}, 0));
    const std::time_t now = std::time(nullptr);
    // The row key comes from the fifth value, 9 or 3, and not from the third. The second client
    // has no session.
    const std::vector<ClientSnapshot> clients{
        {"/dev/pts/9", build_session_name("a"), 2, now, 9, 80, 24},
        {"/dev/pts/3", std::nullopt, 1, now, 3, 100, 30},
    };
    ModeTreeClientState chooser = build_chooser(ModeTreeKind::Client);
    chooser.row_format.reset();
    chooser.sort_key = ModeTreeSortKey::Activity;
    // Both clients have the same activity, so reversing has nothing to turn round, and the tie on
    // names stays ascending.
    chooser.reversed = true;
    const ModeTreeBuild build = mode_tree_build::build_client_items(chooser, state, clients, now);
    EXPECT_EQ(build.roots, (std::vector<std::string>{"client:3", "client:9"})) << "equal activity: by name";
    // The expected time is made by the same function with the same moment, so the test does not
    // depend on the time zone.
    const std::string time = mode_tree_build::client_activity_text(now, now);
    EXPECT_EQ(build.items.at("client:9").line, "/dev/pts/9: " + time + ": session a");
    EXPECT_EQ(build.items.at("client:3").line, "/dev/pts/3: " + time);
    EXPECT_EQ(build.items.at("client:9").preview_lines.size(), 20u);
    // A client without a session has nothing to preview, and its line ends after the time.
    EXPECT_TRUE(build.items.at("client:3").preview_lines.empty());
    EXPECT_EQ(time.size(), 5u);
    EXPECT_EQ(time[2], ':');
    // The value lies above the signed 32-bit range: it must print as 4294967280, not as -16.
    EXPECT_EQ(mode_tree_build::attached_client_label(0xFFFFFFF0u), std::to_string(0xFFFFFFF0u));
}

}  // namespace
}  // namespace zenk::server
